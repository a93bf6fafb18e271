#include <algorithm>

#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/module.h"

namespace platform {

void ScriptEventEmitter::addListener(std::optional<std::string> /*eventName*/) {
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    started = ++listenerCount_ == 1;
  }
  if (started)
    listeningStarted();
}

void ScriptEventEmitter::removeListeners(double count) {
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    if (listenerCount_ == 0 || !(count > 0))
      return;
    long removed =
        count >= static_cast<double>(listenerCount_) ? listenerCount_ : static_cast<long>(count);
    listenerCount_ -= removed;
    stopped = listenerCount_ == 0;
  }
  if (stopped)
    listeningStopped();
}

void ScriptEventEmitter::sendScriptEvent(const std::string& name, std::optional<Dictionary> body) {
  std::shared_ptr<ScriptLayer> layer;
  std::string moduleName;
  {
    std::lock_guard lock(mutex_);
    layer = layer_.lock();
    moduleName = moduleName_;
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
  std::lock_guard lock(mutex_);
  moduleName_ = std::move(moduleName);
  layer_ = std::move(layer);
}

}  // namespace platform
