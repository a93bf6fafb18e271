#include "platform/linux/runtime/CompletionPair.h"

namespace platform {

std::pair<ResolveHandler, RejectHandler> makeCompletionPair(CallId id,
                                                            std::weak_ptr<ScriptLayer> layer) {
  // The call's one completion reports to the layer; the pair shares it, so only the first
  // settle reaches the layer and any later one is a fault of the module.
  Completion completion(
      [id, layer](Value value) {
        if (auto target = layer.lock())
          target->resolved(id, value);
      },
      [id, layer](std::optional<std::string> code, std::optional<std::string> message,
                  std::optional<Error> error) {
        if (auto target = layer.lock())
          target->rejected(id, code, message, error);
      });
  auto shared = std::move(completion).share();
  auto settledTwice = [id, layer] {
    if (auto target = layer.lock())
      target->fault("completion pair settled twice", id);
  };
  ResolveHandler resolve = [shared, settledTwice](const Value& value) {
    if (!shared.resolve(value))
      settledTwice();
  };
  RejectHandler reject = [shared, settledTwice](std::optional<std::string> code,
                                                std::optional<std::string> message,
                                                std::optional<Error> error) {
    if (!shared.reject(std::move(code), std::move(message), std::move(error)))
      settledTwice();
  };
  return {std::move(resolve), std::move(reject)};
}

}  // namespace platform
