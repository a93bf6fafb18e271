#include "platform/linux/runtime/CompletionPair.h"

#include <atomic>

namespace platform {
namespace {

struct Settlement {
  CallId id;
  std::weak_ptr<ScriptLayer> layer;
  std::atomic<bool> settled{false};

  // The layer when this is the first settle; reports a second one.
  std::shared_ptr<ScriptLayer> claim() {
    auto target = layer.lock();
    if (settled.exchange(true)) {
      if (target)
        target->fault("completion pair settled twice", id);
      return nullptr;
    }
    return target;
  }
};

}  // namespace

std::pair<ResolveHandler, RejectHandler> makeCompletionPair(CallId id,
                                                            std::weak_ptr<ScriptLayer> layer) {
  auto settlement = std::make_shared<Settlement>();
  settlement->id = std::move(id);
  settlement->layer = std::move(layer);
  ResolveHandler resolve = [settlement](Value value) {
    if (auto target = settlement->claim())
      target->resolved(settlement->id, value);
  };
  RejectHandler reject = [settlement](std::optional<std::string> code,
                                      std::optional<std::string> message,
                                      std::optional<Error> error) {
    if (auto target = settlement->claim())
      target->rejected(settlement->id, code, message, error);
  };
  return {std::move(resolve), std::move(reject)};
}

}  // namespace platform
