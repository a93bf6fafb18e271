#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit.h"

namespace standin {

// The shared application: its delegate, its scenes, the main menu and the opening of URLs.
// Everything but construction happens on the main queue.
class LinuxApplication : public platform::Application,
                         public std::enable_shared_from_this<LinuxApplication> {
 public:
  enum class SceneKind { window, other };

  // opener: the program that opens foreign URLs and files, or none.
  explicit LinuxApplication(std::optional<std::string> opener);

  // Our own scheme comes back as a URL context of the most recently connected window scene;
  // anything else is reported and handed to the opener.
  void openURL(const platform::URL& url) override;
  std::shared_ptr<platform::UIApplicationDelegate> delegate() const override { return delegate_; }

  // Creates the delegate by class name, runs did-finish-launching (reported as "launched") and
  // builds the main menu through it.
  void finishLaunching(const std::optional<std::string>& delegateClassName);
  void setDelegate(std::shared_ptr<platform::UIApplicationDelegate> delegate);

  // Asks the delegate for the scene's configuration, creates the configured scene delegate and
  // tells it the scene connected. False when a scene of that identifier exists already.
  bool connectScene(const std::string& identifier, SceneKind kind,
                    const platform::UISceneConnectionOptions& options);
  // None when no scene has that identifier.
  std::shared_ptr<platform::UIScene> scene(std::string_view identifier) const;

  const std::shared_ptr<platform::UIMenu>& mainMenu() const { return mainMenu_; }
  // Runs the first menu action of that title; false when there is none.
  bool selectMenuItem(std::string_view title);

 private:
  bool isOwnScheme(const std::string& scheme) const;
  void deliverToLatestWindowScene(const platform::URL& url);

  std::optional<std::string> opener_;
  std::shared_ptr<platform::UIApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<platform::UIScene>> scenes_;
  std::weak_ptr<platform::UIWindowScene> latestWindowScene_;
  std::shared_ptr<platform::UIMenu> mainMenu_;
};

}  // namespace standin
