/*
 * When a window scene connects, builds its window with a fixed launch background, makes it the
 * application delegate's window and starts the runtime with launch options taken from the
 * connection. Later URL contexts and user activities are handed to the link router. Without a
 * shared application, an AppDelegate or a window scene, every method returns without acting.
 */
#include "host/SceneDelegate.h"

#include "host/AppDelegate.h"
#include "platform/runtime.h"

namespace {

const platform::Class sceneDelegateClass = platform::registerClass<SceneDelegate>("SceneDelegate");

}  // namespace

// The color is built on first use and reused afterwards.
const std::shared_ptr<const platform::UIColor>& SceneDelegate::launchBackground() {
  // Made at first use; the static's guarded initialisation is the one-time guard.
  static const auto color = platform::UIColor::colorWithRed(0.0, 0.01176470588, 0.09019607843, 1.0);
  return color;
}

// Two URL contexts give the URL key an array of their two absolute strings; with three user
// activities, only the first one's type and value are passed.
std::optional<platform::Dictionary> SceneDelegate::launchOptions(
    const platform::UISceneConnectionOptions& options) {
  platform::Dictionary launchOptions;
  if (!options.urlContexts.empty()) {
    platform::Array urls;
    urls.reserve(options.urlContexts.size());
    for (const auto& context : options.urlContexts)
      urls.emplace_back(context->url().absoluteString());
    launchOptions.emplace(platform::UIApplicationLaunchOptionsURLKey, std::move(urls));
  }
  if (!options.userActivities.empty()) {
    const auto& activity = options.userActivities.front();
    // Made in place: a braced list would copy the activity's type twice more.
    platform::Dictionary userActivity;
    userActivity.emplace(platform::UIApplicationLaunchOptionsUserActivityTypeKey,
                         activity->activityType());
    // This key is given as a plain string, unlike the platform constants around it.
    userActivity.emplace("UIApplicationUserActivityKey", activity->asValue());
    launchOptions.emplace(platform::UIApplicationLaunchOptionsUserActivityDictionaryKey,
                          std::move(userActivity));
  }
  if (launchOptions.empty())
    return std::nullopt;
  return launchOptions;
}

void SceneDelegate::willConnectToSession(
    const std::shared_ptr<platform::UIScene>& scene,
    const std::shared_ptr<platform::UISceneSession>& /*session*/,
    const platform::UISceneConnectionOptions& options) {
  auto application = platform::sharedApplication();
  // Any of these three early returns leaves the scene with no window and no runtime.
  if (!application)
    return;
  auto appDelegate = std::dynamic_pointer_cast<AppDelegate>(application->delegate());
  if (!appDelegate)
    return;
  auto windowScene = std::dynamic_pointer_cast<platform::UIWindowScene>(scene);
  if (!windowScene)
    return;

  auto window = std::make_shared<platform::UIWindow>(windowScene);
  window->setBackgroundColor(launchBackground());
  window_ = window;
  // The most recently connected window scene's window is the application's window.
  appDelegate->setWindow(window);
  // Without a factory the window is still shown, but no runtime starts in it.
  if (const auto& factory = appDelegate->runtimeFactory())
    factory->startRuntime("TessavoreMobile", window, launchOptions(options));
  // Made key and visible only after the runtime has started in it.
  window->makeKeyAndVisible();
}

void SceneDelegate::openURLContexts(const std::shared_ptr<platform::UIScene>& /*scene*/,
                                    const platform::URLContextSet& contexts) {
  if (contexts.empty())
    return;
  auto application = platform::sharedApplication();
  if (!application)
    return;
  // Only the first context of a set is routed; its options are not.
  platform::LinkRouter::openURL(*application, contexts.front()->url(), platform::OpenURLOptions());
}

void SceneDelegate::continueUserActivity(
    const std::shared_ptr<platform::UIScene>& /*scene*/,
    const std::shared_ptr<platform::NSUserActivity>& activity) {
  auto application = platform::sharedApplication();
  if (!application)
    return;
  // The restoring objects are discarded: the callback does nothing.
  platform::LinkRouter::continueUserActivity(*application, activity, [](auto /*restoring*/) {});
}
