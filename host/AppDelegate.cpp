/*
 * Launching configures the app-services SDK when it has no default app yet and creates the
 * runtime's delegate and factory, which the scene delegate later reads. The other callbacks hand
 * the push token, links and user activities to platform services, and name SceneDelegate as the
 * delegate of every connecting scene. The menu gains an inline item that posts a notification.
 */
#include "host/AppDelegate.h"

#include "host/NotificationNames.h"
#include "host/SceneDelegate.h"
#include "platform/appservices.h"

namespace {

// Registers the class under "AppDelegate" during static initialisation; main later looks that name
// up through classOf.
const platform::Class appDelegateClass = platform::registerClass<AppDelegate>("AppDelegate");

}  // namespace

bool AppDelegate::didFinishLaunchingWithOptions(
    platform::Application& /*application*/,
    const std::optional<platform::Dictionary>& /*launchOptions*/) {
  // Configures only when no default app exists, so repeated launch calls configure at most once.
  if (!platform::AppServicesCore::defaultApp())
    platform::AppServicesCore::configure();
  auto delegate = std::make_shared<RuntimeDelegate>();
  auto factory = std::make_shared<platform::ScriptRuntimeFactory>(delegate);
  // Handed over only once the factory has been created with the delegate.
  delegate->setDependencyProvider(std::make_shared<platform::GeneratedDependencyProvider>());
  // Kept as fields so SceneDelegate can reach the factory through runtimeFactory() when a scene
  // connects.
  runtimeDelegate_ = std::move(delegate);
  runtimeFactory_ = std::move(factory);
  return true;
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(
    platform::Application& /*application*/, const platform::Data& deviceToken) {
  // With no messaging client installed, the token is dropped.
  if (auto client = platform::PushMessagingClient::messaging())
    client->setDeviceToken(deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(
    platform::Application& /*application*/, const platform::Error& error) {
  // The description is data: it is appended, never read as a format.
  if (auto log = platform::systemLog())
    log->write("[Push] APNs registration failed: " + error.localizedDescription);
}

bool AppDelegate::openURL(platform::Application& application, const platform::URL& url,
                          const platform::OpenURLOptions& options) {
  return platform::LinkRouter::openURL(application, url, options);
}

bool AppDelegate::continueUserActivity(platform::Application& application,
                                       const std::shared_ptr<platform::NSUserActivity>& activity,
                                       platform::RestorationHandler restorationHandler) {
  // The wrapper tests the handler first, so an empty restoration handler is never called.
  return platform::LinkRouter::continueUserActivity(
      application, activity,
      [restorationHandler = std::move(restorationHandler)](auto restoringObjects) {
        if (restorationHandler)
          restorationHandler(std::move(restoringObjects));
      });
}

std::shared_ptr<platform::UISceneConfiguration> AppDelegate::configurationForConnectingSceneSession(
    platform::Application& /*application*/,
    const std::shared_ptr<platform::UISceneSession>& session,
    const platform::UISceneConnectionOptions& /*options*/) {
  auto configuration =
      std::make_shared<platform::UISceneConfiguration>("Default Configuration", session->role());
  // Every scene connecting with this configuration is given a SceneDelegate.
  configuration->setDelegateClass(platform::classOf<SceneDelegate>());
  return configuration;
}

void AppDelegate::buildMenu(platform::UIMenuBuilder& builder) {
  // The base menus are built first so the inserted group has its anchor.
  UIResponder::buildMenu(builder);
  auto action = platform::UIAction::actionWithTitle(
      "Check for Updates\u2026", std::nullopt,
      [weakSelf = weak_from_this()](platform::UIAction& /*action*/) {
        auto self = weakSelf.lock();
        if (!self)
          return;
        auto center = platform::defaultNotificationCenter();
        if (!center)
          return;
        // Posted with no object and no user info; listeners recognise it by name alone.
        center->post(
            {NSNotificationName::tvCheckForUpdatesRequested(), std::nullopt, std::nullopt});
      });
  auto group = platform::UIMenu::menuWithTitle("", "io.tessavore.checkForUpdates",
                                               platform::UIMenu::displayInline, {action});
  // The group is displayed inline and placed directly after the About item.
  builder.insertSiblingMenuAfter(group, platform::UIMenuAbout);
}
