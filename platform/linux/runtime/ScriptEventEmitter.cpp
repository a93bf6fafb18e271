/*
 * Counts script listeners under a lock, calling listeningStarted on the first and listeningStopped
 * when the count returns to zero. Events reach the connected script layer only when their name is
 * declared.
 */
#include <algorithm>

#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/module.h"

namespace platform {

void ScriptEventEmitter::addListener(std::optional<std::string> /*eventName*/) {
  // The lock is a temporary, so listeningStarted runs after it is released.
  bool started = ++listening_.lock()->listenerCount == 1;
  if (started)
    listeningStarted();
}

void ScriptEventEmitter::removeListeners(double count) {
  bool stopped = false;
  {
    auto listening = listening_.lock();
    long& listeners = listening->listenerCount;
    if (listeners == 0 || !(count > 0))
      return;
    // The count is clamped: removing 5 of 3 listeners removes 3, 2.7 removes 2, and NaN or a
    // non-positive count changes nothing.
    long removed = count >= static_cast<double>(listeners) ? listeners : static_cast<long>(count);
    listeners -= removed;
    stopped = listeners == 0;
  }
  if (stopped)
    listeningStopped();
}

void ScriptEventEmitter::sendScriptEvent(const std::string& name, std::optional<Dictionary> body) {
  std::shared_ptr<ScriptLayer> layer;
  std::string moduleName;
  {
    auto listening = listening_.lock();
    layer = listening->layer.lock();
    moduleName = listening->moduleName;
  }
  if (!layer)
    return;
  auto names = eventNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    layer->fault(moduleName + " sent the undeclared event " + name, std::nullopt);
    return;
  }
  layer->event(moduleName, name, body);
}

void ScriptEventEmitter::connectScriptLayer(std::string moduleName,
                                            std::weak_ptr<ScriptLayer> layer) {
  auto listening = listening_.lock();
  listening->moduleName = std::move(moduleName);
  listening->layer = std::move(layer);
}

}  // namespace platform
