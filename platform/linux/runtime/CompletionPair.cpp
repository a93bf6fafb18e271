#include "platform/linux/runtime/CompletionPair.h"

namespace platform {

std::pair<ResolveHandler, RejectHandler> makeCompletionPair(CallId id,
                                                            std::weak_ptr<ScriptLayer> layer) {
  // Every handler holds the one call rather than a copy of its id: a call may wait long (a held
  // watch message) and its id may be a long text.
  struct Call {
    CallId id;
    std::weak_ptr<ScriptLayer> layer;
  };
  auto call = std::make_shared<const Call>(Call{std::move(id), std::move(layer)});
  // The call's one completion reports to the layer; the pair shares it, so only the first
  // settle reaches the layer and any later one is a fault of the module.
  Completion completion(
      [call](Value value) {
        if (auto target = call->layer.lock())
          target->resolved(call->id, value);
      },
      [call](std::optional<std::string> code, std::optional<std::string> message,
             std::optional<Error> error) {
        if (auto target = call->layer.lock())
          target->rejected(call->id, code, message, error);
      });
  auto shared = std::move(completion).share();
  auto settledTwice = [call] {
    if (auto target = call->layer.lock())
      target->fault("completion pair settled twice", call->id);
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
