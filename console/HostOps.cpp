/*
 * Registers the console ops that stand in for the operating system toward the application: the
 * menu, scenes, URLs, user activities, push registration and the link router's answer. Each op
 * first reads and checks its fields from the line on the calling thread, so a bad field throws
 * BadLine before any platform object is touched. It then does the platform work inside onMain,
 * which blocks until the main queue has run it, and reports any answer after that.
 */
#include "console/HostOps.h"

#include <algorithm>

#include "platform/dispatch.h"
#include "platform/linux/uikit/MainMenuBuilder.h"

namespace console {
namespace {

// The strings are taken out of the line, and the array that held them is freed on return: of a
// long list, only one copy is kept while the scene's objects are made from it.
std::vector<std::string> stringList(Line& line, const char* key) {
  // An absent key gives an empty list; a present one that is not an array, or that holds any
  // non-string element, throws before anything is moved.
  auto* field = fieldOf(line, key);
  if (!field)
    return {};
  auto* elements = field->as<platform::Array>();
  auto isText = [](const platform::Value& element) { return element.as<std::string>() != nullptr; };
  if (!elements || !std::all_of(elements->begin(), elements->end(), isText))
    throw mustBe(key, "an array of strings");
  // Moving the array out leaves the line's own field empty, so its storage goes when `taken` does,
  // at return.
  auto taken = std::move(*elements);
  std::vector<std::string> list;
  list.reserve(taken.size());
  for (auto& element : taken)
    list.push_back(std::move(*element.as<std::string>()));
  return list;
}

platform::URL urlFrom(const std::string& text) {
  auto url = platform::URL::fromString(text);
  if (!url)
    throw BadLine("not a valid URL: " + text);
  return *url;
}

platform::Data bytesFromHex(const std::string& hex) {
  auto digit = [&](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9')
      return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
      return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
      return static_cast<std::uint8_t>(c - 'A' + 10);
    throw BadLine("\"hex\" must be pairs of hexadecimal digits");
  };
  // Checked before any digit is read, so "abc" fails here, while an empty string gives no bytes.
  if (hex.size() % 2 != 0)
    throw BadLine("\"hex\" must be pairs of hexadecimal digits");
  platform::Data bytes;
  bytes.reserve(hex.size() / 2);
  // Each pair makes one byte, high digit first: "0aFF" gives 0x0a (0 << 4 | 10) and 0xff (15 << 4
  // | 15).
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  return bytes;
}

// Declared ahead because menuItem and menuItems call each other, one level of the menu tree per
// call.
platform::Array menuItems(const std::vector<std::shared_ptr<platform::UIMenuElement>>& elements);

platform::Dictionary menuItem(const platform::UIMenuElement& element) {
  auto identifier = standin::identifierOf(element);
  // Only a UIMenu can be inline or have children; for any other element these are false and an
  // empty array. A missing identifier becomes null.
  const auto* menu = dynamic_cast<const platform::UIMenu*>(&element);
  return {{"title", element.title()},
          {"identifier", identifier ? platform::Value(*identifier) : platform::Value()},
          {"inline", menu != nullptr && (menu->options() & platform::UIMenu::displayInline) != 0},
          {"children", menu ? menuItems(menu->children()) : platform::Array()}};
}

platform::Array menuItems(const std::vector<std::shared_ptr<platform::UIMenuElement>>& elements) {
  platform::Array items;
  for (const auto& element : elements)
    items.emplace_back(menuItem(*element));
  return items;
}

// Runs the work on the main queue, where the platform calls its delegates.
template <class Work>
void onMain(Work&& work) {
  // sync waits for the work to finish, which is what lets callers capture their locals by
  // reference and read the results right after.
  platform::mainQueue().sync(std::forward<Work>(work));
}

std::shared_ptr<platform::UIScene> sceneNamed(standin::LinuxApplication& application,
                                              const std::string& identifier) {
  std::shared_ptr<platform::UIScene> scene;
  // The lookup runs on the main queue; a null result throws BadLine naming the scene.
  onMain([&] { scene = application.scene(identifier); });
  if (!scene)
    throw BadLine("no scene " + identifier);
  return scene;
}

}  // namespace

platform::UISceneConnectionOptions connectionOptions(const std::vector<std::string>& urls,
                                                     const std::vector<std::string>& activities) {
  platform::UISceneConnectionOptions options;
  options.urlContexts.reserve(urls.size());
  options.userActivities.reserve(activities.size());
  // The first URL text that does not parse throws, so no options are returned.
  for (const auto& text : urls)
    options.urlContexts.push_back(std::make_shared<platform::UIOpenURLContext>(urlFrom(text)));
  for (const auto& type : activities)
    options.userActivities.push_back(std::make_shared<platform::NSUserActivity>(type));
  return options;
}

void registerHostOps(Console& console, standin::LinuxApplication& application,
                     standin::ReportingLinkRouter& linkRouter) {
  console.addOp("menu.show", [&console, &application](Line&) {
    platform::Array items;
    onMain([&] {
      // With no main menu the report still goes out, with an empty items array.
      if (const auto& menu = application.mainMenu())
        items = menuItems(menu->children());
    });
    console.report("menu", {{"items", std::move(items)}});
  });

  console.addOp("menu.select", [&application](Line& line) {
    auto title = stringField(line, "title");
    bool found = false;
    // The application answers whether a menu item with that title was found; false becomes an
    // error line.
    onMain([&] { found = application.selectMenuItem(title); });
    if (!found)
      throw BadLine("no menu item titled " + title);
  });

  console.addOp("scene.connect", [&application](Line& line) {
    auto identifier = stringField(line, "scene");
    using Kind = standin::LinuxApplication::SceneKind;
    auto kind = choiceField<Kind>(line, "kind", {{"window", Kind::window}, {"other", Kind::other}},
                                  Kind::window);
    // URLs are parsed here, off the main queue, so a bad URL refuses the line before connectScene
    // runs.
    auto options = connectionOptions(stringList(line, "urls"), stringList(line, "activities"));
    bool connected = false;
    onMain([&] { connected = application.connectScene(identifier, kind, options); });
    // connectScene's false is reported as the scene being already connected.
    if (!connected)
      throw BadLine("scene " + identifier + " is already connected");
  });

  console.addOp("scene.openURLs", [&application](Line& line) {
    auto scene = sceneNamed(application, stringField(line, "scene"));
    auto contexts = connectionOptions(stringList(line, "urls"), {}).urlContexts;
    onMain([&] {
      // A scene with no delegate takes the URLs silently: no error line is written.
      if (auto sceneDelegate = scene->delegate())
        sceneDelegate->openURLContexts(scene, contexts);
    });
  });

  console.addOp("scene.continueActivity", [&application](Line& line) {
    auto scene = sceneNamed(application, stringField(line, "scene"));
    auto activity = std::make_shared<platform::NSUserActivity>(stringField(line, "activityType"));
    onMain([&] {
      if (auto sceneDelegate = scene->delegate())
        sceneDelegate->continueUserActivity(scene, activity);
    });
  });

  console.addOp("app.openURL", [&console, &application](Line& line) {
    auto url = urlFrom(stringField(line, "url"));
    auto optionsDictionary = objectField(line, "options", false);
    bool answer = false;
    onMain([&] {
      // With no delegate the answer stays false and is still reported.
      if (auto delegate = application.delegate())
        answer = delegate->openURL(application, url, optionsDictionary);
    });
    console.report("answer", {{"op", "app.openURL"}, {"value", answer}});
  });

  console.addOp("app.continueActivity", [&console, &application](Line& line) {
    auto activity = std::make_shared<platform::NSUserActivity>(stringField(line, "activityType"));
    bool answer = false;
    onMain([&] {
      if (auto delegate = application.delegate())
        answer = delegate->continueUserActivity(application, activity, [](auto) {});
    });
    console.report("answer", {{"op", "app.continueActivity"}, {"value", answer}});
  });

  console.addOp("link.set", [&linkRouter](Line& line) {
    bool answer = boolField(line, "answer", true);
    // "answer" is read before the main queue is entered, so a bad field never reaches the router.
    onMain([&] { linkRouter.setAnswer(answer); });
  });

  console.addOp("push.token", [&application](Line& line) {
    // A bad "hex" throws here, before the delegate sees anything.
    auto token = bytesFromHex(stringField(line, "hex"));
    onMain([&] {
      if (auto delegate = application.delegate())
        delegate->didRegisterForRemoteNotificationsWithDeviceToken(application, token);
    });
  });

  console.addOp("push.fail", [&application](Line& line) {
    // Fixed domain and code, with the line's "message" as the error's text.
    platform::Error error{"NSCocoaErrorDomain", 3000, stringField(line, "message")};
    onMain([&] {
      if (auto delegate = application.delegate())
        delegate->didFailToRegisterForRemoteNotificationsWithError(application, error);
    });
  });
}

}  // namespace console
