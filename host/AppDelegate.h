/*
 * Declares the application delegate, which owns the window and the runtime delegate and factory.
 * didFinishLaunchingWithOptions fills the runtime fields, and SceneDelegate later reads the
 * factory and sets the window. Until launch runs, every field is null.
 */
#pragma once

#include <memory>

#include "host/RuntimeDelegate.h"
#include "platform/runtime.h"
#include "platform/uikit.h"

// The application-wide half of the host: creates the runtime's delegate and factory at launch,
// hands over the push token, routes links and activities, and adds "Check for Updates…".
// UIKit calls it on the main thread only; its fields need no lock.
class AppDelegate : public platform::UIResponder,
                    public platform::UIApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // All three fields start null.
  AppDelegate() = default;

  std::shared_ptr<platform::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<platform::UIWindow> window) override {
    window_ = std::move(window);
  }
  // Returns a reference to the field, so a caller copies the pointer only if it keeps it.
  const std::shared_ptr<RuntimeDelegate>& runtimeDelegate() const { return runtimeDelegate_; }
  // Replaces the launch-created delegate in this field only; the factory keeps the delegate it was
  // built with.
  void setRuntimeDelegate(std::shared_ptr<RuntimeDelegate> delegate) {
    runtimeDelegate_ = std::move(delegate);
  }
  // Null before launch; SceneDelegate then shows its window without starting the runtime.
  const std::shared_ptr<platform::ScriptRuntimeFactory>& runtimeFactory() const {
    return runtimeFactory_;
  }
  void setRuntimeFactory(std::shared_ptr<platform::ScriptRuntimeFactory> factory) {
    runtimeFactory_ = std::move(factory);
  }

  bool didFinishLaunchingWithOptions(
      platform::Application& application,
      const std::optional<platform::Dictionary>& launchOptions) override;
  void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application& application,
                                                        const platform::Data& deviceToken) override;
  void didFailToRegisterForRemoteNotificationsWithError(platform::Application& application,
                                                        const platform::Error& error) override;
  bool openURL(platform::Application& application, const platform::URL& url,
               const platform::OpenURLOptions& options) override;
  bool continueUserActivity(platform::Application& application,
                            const std::shared_ptr<platform::NSUserActivity>& activity,
                            platform::RestorationHandler restorationHandler) override;
  std::shared_ptr<platform::UISceneConfiguration> configurationForConnectingSceneSession(
      platform::Application& application, const std::shared_ptr<platform::UISceneSession>& session,
      const platform::UISceneConnectionOptions& options) override;

  // Adds "Check for Updates…", which posts tvCheckForUpdatesRequested through the default
  // notification center.
  void buildMenu(platform::UIMenuBuilder& builder) override;

 private:
  // Set by SceneDelegate to the window of the most recently connected window scene.
  std::shared_ptr<platform::UIWindow> window_;
  std::shared_ptr<RuntimeDelegate> runtimeDelegate_;
  std::shared_ptr<platform::ScriptRuntimeFactory> runtimeFactory_;
};
