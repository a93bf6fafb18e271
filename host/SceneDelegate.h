#pragma once

#include <memory>
#include <optional>

#include "platform/uikit.h"

// The delegate of every scene: a window scene gets a window with the launch background, its
// root component and, later, its links and user activities. Main thread only.
class SceneDelegate : public platform::UIResponder, public platform::UIWindowSceneDelegate {
 public:
  SceneDelegate() = default;

  std::shared_ptr<platform::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<platform::UIWindow> window) override {
    window_ = std::move(window);
  }

  void willConnectToSession(const std::shared_ptr<platform::UIScene>& scene,
                            const std::shared_ptr<platform::UISceneSession>& session,
                            const platform::UISceneConnectionOptions& options) override;
  void openURLContexts(const std::shared_ptr<platform::UIScene>& scene,
                       const platform::URLContextSet& contexts) override;
  void continueUserActivity(const std::shared_ptr<platform::UIScene>& scene,
                            const std::shared_ptr<platform::NSUserActivity>& activity) override;

 private:
  static const std::shared_ptr<const platform::UIColor>& launchBackground();
  // None when the connection brings neither a URL nor a user activity.
  static std::optional<platform::Dictionary> launchOptions(
      const platform::UISceneConnectionOptions& options);

  std::shared_ptr<platform::UIWindow> window_;
};
