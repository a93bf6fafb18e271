/*
 * Starts a root component in a window. Only the first call records the bundle URL from the
 * factory's delegate and creates the runtime's modules; every call reports the start and installs
 * a RootViewController holding the component name and launch options.
 */
#include "platform/linux/runtime/RootComponentStarter.h"

#include <utility>

#include "platform/linux/Reporter.h"

namespace standin {

void RootComponentStarter::startRuntime(platform::ScriptRuntimeFactory& factory,
                                        std::string_view moduleName,
                                        const std::shared_ptr<platform::UIWindow>& window,
                                        std::optional<platform::Dictionary> launchOptions) {
  if (!started_) {
    started_ = true;
    if (const auto& delegate = factory.delegate())
      bundleURL_ = delegate->sourceURLForBridge(bridge_);
    runtime_.createModules();
  }
  platform::Value scene;
  // Without a window or a scene, the scene field stays an empty value, and so does bundleURL when
  // the delegate gave none.
  if (auto windowScene = window ? window->windowScene() : nullptr)
    scene = windowScene->session()->persistentIdentifier();
  platform::Value bundleURL;
  if (bundleURL_)
    bundleURL = bundleURL_->absoluteString();
  platform::Value none;
  report("runtime.start",
         {{"scene", scene},
          {"component", moduleName},
          {"bundleURL", bundleURL},
          launchOptions ? Field("launchOptions", *launchOptions) : Field("launchOptions", none)});
  // Reported first, so that the root can take the options.
  if (window)
    window->setRootViewController(
        std::make_shared<RootViewController>(std::string(moduleName), std::move(launchOptions)));
}

}  // namespace standin
