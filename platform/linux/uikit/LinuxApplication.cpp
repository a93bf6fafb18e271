/*
 * Runs the shared application's work: launching makes the delegate from a registered class name,
 * reports its answer and lets it fill a MainMenuBuilder whose root becomes the main menu.
 * connectScene keeps every scene it creates and tracks the newest window scene weakly. openURL
 * reads the main bundle's declared schemes to send its own links back to that scene, and spawns
 * the opener for any other link.
 */
#include "platform/linux/uikit/LinuxApplication.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/dispatch.h"
#include "platform/linux/Reporter.h"
#include "platform/linux/uikit/MainMenuBuilder.h"
#include "platform/linux/uikit/Opener.h"

namespace standin {
namespace {

// Each byte goes through unsigned char, since std::tolower is undefined for negative char values;
// "MyApp" and "myapp" then compare equal.
std::string lowercase(std::string text) {
  for (auto& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

LinuxApplication::LinuxApplication(std::optional<std::string> opener)
    : opener_(std::move(opener)) {}

void LinuxApplication::openURL(const platform::URL& url) {
  auto scheme = url.scheme();
  if (scheme && isOwnScheme(*scheme)) {
    // The system hands the link back to the application later, as it would from outside.
    platform::mainQueue().async([weakSelf = weak_from_this(), url] {
      // The weak pointer lets the application be destroyed before the queued block runs; delivery
      // is then skipped.
      if (auto self = weakSelf.lock())
        self->deliverToLatestWindowScene(url);
    });
    return;
  }
  // Reported before the opener check, so a foreign URL is reported even when no opener is
  // configured.
  report("open", {{"url", url.absoluteString()}});
  if (!opener_)
    return;
  // A reference without a scheme could read as an option to the opener; it opens nothing.
  if (!scheme) {
    std::cerr << "tessavore-host: not opening a URL without a scheme: '" + url.absoluteString() +
                     "'\n";
    return;
  }
  runOpener(*opener_, url.absoluteString());
}

bool LinuxApplication::isOwnScheme(const std::string& scheme) const {
  auto bundle = platform::mainBundle();
  if (!bundle)
    return false;
  // Expected shape: an array of dictionaries, each with a CFBundleURLSchemes array of strings;
  // entries of any other shape are skipped rather than ending the search.
  auto types = bundle->objectForInfoDictionaryKey("CFBundleURLTypes");
  const auto* typeList = types ? types->as<platform::Array>() : nullptr;
  if (!typeList)
    return false;
  auto wanted = lowercase(scheme);
  for (const auto& type : *typeList) {
    const auto* entry = type.as<platform::Dictionary>();
    // The default iterator is only a placeholder for a null entry; the check below tests entry
    // first, so it is never compared with end().
    auto schemes =
        entry ? entry->find("CFBundleURLSchemes") : platform::Dictionary::const_iterator();
    if (!entry || schemes == entry->end())
      continue;
    const auto* schemeList = schemes->second.as<platform::Array>();
    if (!schemeList)
      continue;
    for (const auto& candidate : *schemeList)
      if (const auto* text = candidate.as<std::string>(); text && lowercase(*text) == wanted)
        return true;
  }
  return false;
}

void LinuxApplication::deliverToLatestWindowScene(const platform::URL& url) {
  auto scene = latestWindowScene_.lock();
  if (!scene)
    return;
  if (auto sceneDelegate = scene->delegate())
    sceneDelegate->openURLContexts(scene, {std::make_shared<platform::UIOpenURLContext>(url)});
}

void LinuxApplication::setDelegate(std::shared_ptr<platform::UIApplicationDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void LinuxApplication::finishLaunching(const std::optional<std::string>& delegateClassName) {
  if (delegateClassName) {
    // An unknown name keeps a delegate set earlier by setDelegate, but a known class whose
    // instance is not a UIApplicationDelegate replaces it with none.
    auto delegateClass = platform::NSClassFromString(*delegateClassName);
    if (delegateClass)
      delegate_ = std::dynamic_pointer_cast<platform::UIApplicationDelegate>(delegateClass->make());
    if (!delegate_)
      std::cerr << "tessavore-host: no application delegate class " + *delegateClassName + "\n";
  }
  // With no delegate the launch counts as successful.
  bool launched = delegate_ ? delegate_->didFinishLaunchingWithOptions(*this, std::nullopt) : true;
  report("launched", {{"value", launched}});

  MainMenuBuilder builder;
  // Only a delegate that is also a UIResponder adds menus; otherwise the menu stays the
  // application menu alone.
  if (auto responder = std::dynamic_pointer_cast<platform::UIResponder>(delegate_))
    responder->buildMenu(builder);
  mainMenu_ = builder.root();
}

bool LinuxApplication::connectScene(const std::string& identifier, SceneKind kind,
                                    const platform::UISceneConnectionOptions& options) {
  if (scene(identifier))
    return false;
  bool isWindow = kind == SceneKind::window;
  auto session = std::make_shared<platform::UISceneSession>(
      identifier, isWindow ? platform::UIWindowSceneSessionRoleApplication : "other");
  std::shared_ptr<platform::UISceneConfiguration> configuration;
  if (delegate_)
    configuration = delegate_->configurationForConnectingSceneSession(*this, session, options);

  std::shared_ptr<platform::UIScene> scene =
      isWindow ? std::make_shared<platform::UIWindowScene>(session)
               : std::make_shared<platform::UIScene>(session);
  // Without a delegate class, or with one that is not a UISceneDelegate, the scene has no delegate
  // and URL delivery to it does nothing.
  if (configuration && configuration->delegateClass())
    scene->setDelegate(std::dynamic_pointer_cast<platform::UISceneDelegate>(
        configuration->delegateClass()->make()));
  // Stored before willConnectToSession, so scene(identifier) already finds it while the delegate
  // runs.
  scenes_.push_back(scene);
  if (isWindow)
    latestWindowScene_ = std::static_pointer_cast<platform::UIWindowScene>(scene);
  if (auto sceneDelegate = scene->delegate())
    sceneDelegate->willConnectToSession(scene, session, options);
  return true;
}

std::shared_ptr<platform::UIScene> LinuxApplication::scene(std::string_view identifier) const {
  // connectScene refuses duplicate identifiers, so at most one scene matches.
  auto found = std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& s) {
    return s->session()->persistentIdentifier() == identifier;
  });
  return found == scenes_.end() ? nullptr : *found;
}

bool LinuxApplication::selectMenuItem(std::string_view title) {
  // Before finishLaunching builds the menu, every title answers false.
  auto action = mainMenu_ ? findAction(*mainMenu_, title) : nullptr;
  if (!action)
    return false;
  action->perform();
  return true;
}

}  // namespace standin
