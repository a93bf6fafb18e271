#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/error.h"
#include "platform/foundation.h"
#include "platform/installed.h"
#include "platform/value.h"

namespace platform {

class UIApplicationDelegate;

class Application {
 public:
  virtual ~Application() = default;
  // Opens a URL or file with the system's default handler, empty options and no completion
  // handler; the outcome is not reported. Called on the main queue.
  virtual void openURL(const URL& url) = 0;
  // The application delegate, or none.
  virtual std::shared_ptr<UIApplicationDelegate> delegate() const { return nullptr; }
};
using UIApplication = Application;

inline std::shared_ptr<Application> sharedApplication() {
  return Installed<Application>::get();
}

}  // namespace platform

namespace platform {

// Creates the application and its delegate (by class name), runs the application loop on the
// main thread and, when the loop ends, ends the process with status 0. Answers an exit status
// only when the process ends before the loop starts (the command line).
int UIApplicationMain(int argc, char* argv[], std::optional<std::string> principalClassName,
                      std::optional<std::string> delegateClassName);

// ---------------------------------------------------------------------------------------------
// Objects and classes known by name

// The root of every object the platform creates by class name.
class NSObject {
 public:
  virtual ~NSObject() = default;
};

// A class as the platform knows it: its name and how to make an instance.
struct ClassInfo {
  std::string name;
  std::type_index type;
  std::shared_ptr<NSObject> (*make)();
};
using Class = const ClassInfo*;

// Adds a class to the registry; called during static initialisation.
Class registerClass(std::string name, std::type_index type, std::shared_ptr<NSObject> (*make)());
template <class T>
Class registerClass(std::string name) {
  return registerClass(std::move(name), typeid(T),
                       []() -> std::shared_ptr<NSObject> { return std::make_shared<T>(); });
}
// None when no such class is registered.
Class NSClassFromString(std::string_view name);
Class classForType(std::type_index type);
template <class T>
Class classOf() {
  return classForType(typeid(T));
}
// Empty for none.
std::string NSStringFromClass(Class aClass);

// ---------------------------------------------------------------------------------------------
// Colours, windows, responders, menus

class UIColor {
 public:
  UIColor(double red, double green, double blue, double alpha)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
  static std::shared_ptr<const UIColor> colorWithRed(double red, double green, double blue,
                                                     double alpha) {
    return std::make_shared<const UIColor>(red, green, blue, alpha);
  }
  double red() const { return red_; }
  double green() const { return green_; }
  double blue() const { return blue_; }
  double alpha() const { return alpha_; }

 private:
  double red_, green_, blue_, alpha_;
};

class UIMenuBuilder;

class UIResponder : public NSObject {
 public:
  // The responder's part of building the main menu.
  virtual void buildMenu(UIMenuBuilder& builder);
};

// What the platform's responder does when asked to build a menu; the stand-in does nothing.
class ResponderMenuBuilding {
 public:
  virtual ~ResponderMenuBuilding() = default;
  virtual void buildMenu(UIResponder& responder, UIMenuBuilder& builder) = 0;
};

class UIViewController : public UIResponder {};

class UIWindowScene;

// A window is a headless record here: its scene, colour, root and whether it is shown.
// Used on the main thread only.
class UIWindow : public UIResponder {
 public:
  explicit UIWindow(const std::shared_ptr<UIWindowScene>& windowScene)
      : windowScene_(windowScene) {}

  std::shared_ptr<UIWindowScene> windowScene() const { return windowScene_.lock(); }
  std::shared_ptr<const UIColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const UIColor> color) {
    backgroundColor_ = std::move(color);
  }
  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<UIViewController> controller) {
    rootViewController_ = std::move(controller);
  }
  bool isKeyAndVisible() const { return keyAndVisible_; }
  // Shows the window and makes it the key window; the system is told.
  void makeKeyAndVisible();

 private:
  std::weak_ptr<UIWindowScene> windowScene_;
  std::shared_ptr<const UIColor> backgroundColor_;
  std::shared_ptr<UIViewController> rootViewController_;
  bool keyAndVisible_ = false;
};

class UIMenuElement : public NSObject {
 public:
  explicit UIMenuElement(std::string title) : title_(std::move(title)) {}
  const std::string& title() const { return title_; }

 private:
  std::string title_;
};

class UIAction : public UIMenuElement {
 public:
  using Handler = std::function<void(UIAction& action)>;
  enum class State { off, on, mixed };

  UIAction(std::string title, std::optional<std::string> identifier, Handler handler)
      : UIMenuElement(std::move(title)),
        identifier_(std::move(identifier)),
        handler_(std::move(handler)) {}
  // The platform's full initialiser: image, discoverability title and attributes are none here.
  static std::shared_ptr<UIAction> actionWithTitle(std::string title,
                                                   std::optional<std::string> identifier,
                                                   Handler handler) {
    return std::make_shared<UIAction>(std::move(title), std::move(identifier), std::move(handler));
  }

  const std::optional<std::string>& identifier() const { return identifier_; }
  const std::optional<std::string>& discoverabilityTitle() const { return discoverabilityTitle_; }
  unsigned attributes() const { return 0; }
  State state() const { return State::off; }
  bool hasImage() const { return false; }
  // Runs the handler, if any, with this action.
  void perform() {
    if (handler_)
      handler_(*this);
  }

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> discoverabilityTitle_;
  Handler handler_;
};

class UIMenu : public UIMenuElement {
 public:
  enum Options : unsigned { none = 0, displayInline = 1 };

  UIMenu(std::string title, std::optional<std::string> identifier, unsigned options,
         std::vector<std::shared_ptr<UIMenuElement>> children)
      : UIMenuElement(std::move(title)),
        identifier_(std::move(identifier)),
        options_(options),
        children_(std::move(children)) {}
  static std::shared_ptr<UIMenu> menuWithTitle(
      std::string title, std::optional<std::string> identifier, unsigned options,
      std::vector<std::shared_ptr<UIMenuElement>> children) {
    return std::make_shared<UIMenu>(std::move(title), std::move(identifier), options,
                                    std::move(children));
  }

  const std::optional<std::string>& identifier() const { return identifier_; }
  unsigned options() const { return options_; }
  bool hasImage() const { return false; }
  const std::vector<std::shared_ptr<UIMenuElement>>& children() const { return children_; }
  std::vector<std::shared_ptr<UIMenuElement>>& children() { return children_; }

 private:
  std::optional<std::string> identifier_;
  unsigned options_;
  std::vector<std::shared_ptr<UIMenuElement>> children_;
};

inline constexpr const char* UIMenuApplication = "com.apple.menu.application";
inline constexpr const char* UIMenuAbout = "com.apple.menu.about";
inline constexpr const char* UIMenuQuit = "com.apple.menu.quit";

class UIMenuBuilder {
 public:
  virtual ~UIMenuBuilder() = default;
  // Inserts the menu into the parent of the element with that identifier, right after it.
  virtual void insertSiblingMenuAfter(std::shared_ptr<UIMenu> menu,
                                      std::string_view siblingIdentifier) = 0;
};

// ---------------------------------------------------------------------------------------------
// Scenes, links and user activities

// A user activity; carried in a platform dictionary as {"activityType": type}.
class NSUserActivity : public NSObject {
 public:
  explicit NSUserActivity(std::string activityType) : activityType_(std::move(activityType)) {}
  const std::string& activityType() const { return activityType_; }
  Value asValue() const { return Dictionary{{"activityType", activityType_}}; }

 private:
  std::string activityType_;
};

class UIUserActivityRestoring {
 public:
  virtual ~UIUserActivityRestoring() = default;
};
using RestorationHandler =
    std::function<void(std::optional<std::vector<std::shared_ptr<UIUserActivityRestoring>>>)>;

class UIOpenURLContext : public NSObject {
 public:
  explicit UIOpenURLContext(URL url) : url_(std::move(url)) {}
  const URL& url() const { return url_; }

 private:
  URL url_;
};

// The platform's sets, in the order in which they are enumerated.
using URLContextSet = std::vector<std::shared_ptr<UIOpenURLContext>>;
using UserActivitySet = std::vector<std::shared_ptr<NSUserActivity>>;

struct UISceneConnectionOptions {
  URLContextSet urlContexts;
  UserActivitySet userActivities;
};

inline constexpr const char* UIWindowSceneSessionRoleApplication =
    "UIWindowSceneSessionRoleApplication";

class UISceneConfiguration : public NSObject {
 public:
  UISceneConfiguration(std::optional<std::string> name, std::string role)
      : name_(std::move(name)), role_(std::move(role)) {}
  const std::optional<std::string>& name() const { return name_; }
  const std::string& role() const { return role_; }
  Class delegateClass() const { return delegateClass_; }
  void setDelegateClass(Class delegateClass) { delegateClass_ = delegateClass; }

 private:
  std::optional<std::string> name_;
  std::string role_;
  Class delegateClass_ = nullptr;
};

class UISceneSession : public NSObject {
 public:
  UISceneSession(std::string persistentIdentifier, std::string role)
      : persistentIdentifier_(std::move(persistentIdentifier)), role_(std::move(role)) {}
  const std::string& persistentIdentifier() const { return persistentIdentifier_; }
  const std::string& role() const { return role_; }

 private:
  std::string persistentIdentifier_;
  std::string role_;
};

class UIScene;

class UISceneDelegate {
 public:
  virtual ~UISceneDelegate() = default;
  virtual void willConnectToSession(const std::shared_ptr<UIScene>& /*scene*/,
                                    const std::shared_ptr<UISceneSession>& /*session*/,
                                    const UISceneConnectionOptions& /*options*/) {}
  virtual void openURLContexts(const std::shared_ptr<UIScene>& /*scene*/,
                               const URLContextSet& /*contexts*/) {}
  virtual void continueUserActivity(const std::shared_ptr<UIScene>& /*scene*/,
                                    const std::shared_ptr<NSUserActivity>& /*activity*/) {}
};

class UIWindowSceneDelegate : public UISceneDelegate {
 public:
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> /*window*/) {}
};

// A scene holds its session and, strongly, its delegate. Used on the main thread only.
class UIScene : public UIResponder {
 public:
  explicit UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}
  const std::shared_ptr<UISceneSession>& session() const { return session_; }
  std::shared_ptr<UISceneDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UISceneDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::shared_ptr<UISceneSession> session_;
  std::shared_ptr<UISceneDelegate> delegate_;
};

class UIWindowScene : public UIScene {
 public:
  using UIScene::UIScene;
};

// ---------------------------------------------------------------------------------------------
// The application delegate

inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityDictionaryKey =
    "UIApplicationLaunchOptionsUserActivityDictionaryKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityTypeKey =
    "UIApplicationLaunchOptionsUserActivityTypeKey";

// Keyed by the platform's open-URL option keys.
using OpenURLOptions = Dictionary;

// Every callback is optional; the defaults are what the platform does for a delegate that
// does not implement it. Called on the main thread.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> /*window*/) {}

  virtual bool didFinishLaunchingWithOptions(Application& /*application*/,
                                             const std::optional<Dictionary>& /*launchOptions*/) {
    return true;
  }
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application& /*application*/,
                                                                const Data& /*deviceToken*/) {}
  virtual void didFailToRegisterForRemoteNotificationsWithError(Application& /*application*/,
                                                                const Error& /*error*/) {}
  virtual bool openURL(Application& /*application*/, const URL& /*url*/,
                       const OpenURLOptions& /*options*/) {
    return false;
  }
  virtual bool continueUserActivity(Application& /*application*/,
                                    const std::shared_ptr<NSUserActivity>& /*activity*/,
                                    RestorationHandler /*restorationHandler*/) {
    return false;
  }
  // None: the platform's default configuration for the session's role.
  virtual std::shared_ptr<UISceneConfiguration> configurationForConnectingSceneSession(
      Application& /*application*/, const std::shared_ptr<UISceneSession>& /*session*/,
      const UISceneConnectionOptions& /*options*/) {
    return nullptr;
  }
};

}  // namespace platform
