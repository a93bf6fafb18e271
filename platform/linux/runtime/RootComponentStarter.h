#pragma once

#include <optional>

#include "platform/linux/runtime/ScriptRuntime.h"
#include "platform/runtime.h"

namespace standin {

// The runtime's side of the factory. The first start brings the runtime up: it asks the
// factory's delegate where the bundle is and creates the modules. Every start puts one root
// into its window and reports "runtime.start". Called on the main thread only.
class RootComponentStarter : public platform::ScriptRuntimeFactory::Implementation {
 public:
  explicit RootComponentStarter(ScriptRuntime& runtime) : runtime_(runtime) {}

  void startRuntime(platform::ScriptRuntimeFactory& factory, std::string_view moduleName,
                    const std::shared_ptr<platform::UIWindow>& window,
                    std::optional<platform::Dictionary> launchOptions) override;

 private:
  ScriptRuntime& runtime_;
  platform::ScriptBridge bridge_;
  bool started_ = false;                    // main thread only
  std::optional<platform::URL> bundleURL_;  // main thread only
};

// The root view controller of a window: the component it shows and what it started with.
class RootViewController : public platform::UIViewController {
 public:
  RootViewController(std::string moduleName, std::optional<platform::Dictionary> launchOptions)
      : moduleName(std::move(moduleName)), launchOptions(std::move(launchOptions)) {}
  const std::string moduleName;
  const std::optional<platform::Dictionary> launchOptions;
};

}  // namespace standin
