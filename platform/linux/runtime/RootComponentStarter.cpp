#include "platform/linux/runtime/RootComponentStarter.h"

#include "platform/linux/Reporter.h"

namespace standin {

void RootComponentStarter::startRuntime(platform::ScriptRuntimeFactory& factory,
                                        std::string_view moduleName,
                                        const std::shared_ptr<platform::UIWindow>& window,
                                        const std::optional<platform::Dictionary>& launchOptions) {
  if (!started_) {
    started_ = true;
    if (const auto& delegate = factory.delegate())
      bundleURL_ = delegate->sourceURLForBridge(bridge_);
    runtime_.createModules();
  }
  platform::Value scene;
  if (window) {
    window->setRootViewController(
        std::make_shared<RootViewController>(std::string(moduleName), launchOptions));
    if (auto windowScene = window->windowScene())
      scene = windowScene->session()->persistentIdentifier();
  }
  platform::Value bundleURL;
  if (bundleURL_)
    bundleURL = bundleURL_->absoluteString();
  platform::Value none;
  report("runtime.start",
         {{"scene", scene},
          {"component", moduleName},
          {"bundleURL", bundleURL},
          launchOptions ? Field("launchOptions", *launchOptions) : Field("launchOptions", none)});
}

}  // namespace standin
