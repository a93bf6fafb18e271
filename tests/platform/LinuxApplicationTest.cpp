/*
 * Tests the Linux application host. Launching creates the application delegate from its registered
 * class name, reports the delegate's answer, and builds the main menu through it. Connecting a
 * scene creates the configured scene delegate once per scene name. URLs in the app's own scheme
 * reach the latest window scene only when the main queue is drained, while other URLs are reported
 * and passed to an external opener program as a single argument. Fixtures install a folder bundle
 * declaring that scheme and a recording reporter, and a shell script serves as the opener so its
 * arguments can be read back.
 */
#include "platform/linux/uikit/LinuxApplication.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/foundation/FolderBundle.h"
#include "platform/linux/uikit/MainMenuBuilder.h"
#include "platform/linux/uikit/Opener.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/TempDir.h"

using standin::LinuxApplication;

namespace {

// Records what the platform tells a scene.
class RecordingSceneDelegate : public platform::NSObject, public platform::UIWindowSceneDelegate {
 public:
  // Records whether the scene arrived as a window scene, the session's role, and how many URL
  // contexts came with the connection.
  void willConnectToSession(const std::shared_ptr<platform::UIScene>& scene,
                            const std::shared_ptr<platform::UISceneSession>& session,
                            const platform::UISceneConnectionOptions& options) override {
    connectedWindowScene = std::dynamic_pointer_cast<platform::UIWindowScene>(scene) != nullptr;
    connectedRole = session->role();
    connectedURLs = options.urlContexts.size();
  }
  void openURLContexts(const std::shared_ptr<platform::UIScene>& /*scene*/,
                       const platform::URLContextSet& contexts) override {
    // Keeps every delivered URL as its absolute string, accumulating across calls.
    for (const auto& context : contexts)
      openedURLs.push_back(context->url().absoluteString());
  }

  // Stays empty until a connection happens, so a scene that never connected can be told apart from
  // one connected as a non-window scene.
  std::optional<bool> connectedWindowScene;
  std::string connectedRole;
  std::size_t connectedURLs = 0;
  std::vector<std::string> openedURLs;
};

class TestApplicationDelegate : public platform::UIResponder,
                                public platform::UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(platform::Application& /*application*/,
                                     const std::optional<platform::Dictionary>& options) override {
    // Notes whether launch options were absent. The false returned here is the value the launch
    // report is expected to carry.
    launchOptionsWereNone = !options;
    return false;
  }
  std::shared_ptr<platform::UISceneConfiguration> configurationForConnectingSceneSession(
      platform::Application& /*application*/,
      const std::shared_ptr<platform::UISceneSession>& session,
      const platform::UISceneConnectionOptions& /*options*/) override {
    // Every session gets the recording delegate class, so each connected scene has a delegate the
    // tests can cast back to.
    auto configuration = std::make_shared<platform::UISceneConfiguration>("Test", session->role());
    configuration->setDelegateClass(platform::classOf<RecordingSceneDelegate>());
    return configuration;
  }
  void buildMenu(platform::UIMenuBuilder& builder) override {
    // Inserts an inline menu after About, which the launch test expects to find between About and
    // Quit.
    builder.insertSiblingMenuAfter(
        platform::UIMenu::menuWithTitle("Added", "test.added", platform::UIMenu::displayInline, {}),
        platform::UIMenuAbout);
  }
  bool launchOptionsWereNone = false;
};

// Registering at namespace scope makes both classes findable by name before any test runs, since
// the delegate is looked up by string at launch.
const platform::Class registered[] = {
    platform::registerClass<RecordingSceneDelegate>("RecordingSceneDelegate"),
    platform::registerClass<TestApplicationDelegate>("TestApplicationDelegate"),
};

// Declares the scheme the application treats as its own. URLs in any other scheme go to the
// opener.
const char* infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleURLTypes</key>
  <array><dict><key>CFBundleURLSchemes</key><array><string>tessavore</string></array></dict></array>
</dict></plist>
)";

class LinuxApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(folder / "Info.plist", infoPlist);
    // Installs the folder bundle before any application is made, so the application can read its
    // own URL scheme from it.
    fakes.install<platform::Bundle>(std::make_shared<standin::FolderBundle>(folder.path()));
  }
  // With no opener, foreign URLs are only reported, as a later test shows.
  std::shared_ptr<LinuxApplication> launched(std::optional<std::string> opener = std::nullopt) {
    auto application = std::make_shared<LinuxApplication>(std::move(opener));
    application->finishLaunching("TestApplicationDelegate");
    return application;
  }
  std::shared_ptr<RecordingSceneDelegate> delegateOf(LinuxApplication& application,
                                                     const std::string& scene) {
    return std::dynamic_pointer_cast<RecordingSceneDelegate>(application.scene(scene)->delegate());
  }
  // A script that writes its argument count and arguments to a file, whole, then renames it.
  std::string writeOpener() {
    auto script = folder / "opener.sh";
    // printf writes the argument count and then each argument on its own line, so one URL gives
    // "1" followed by the URL. The output goes to a temporary name and is renamed, so openerOutput
    // never reads a half-written file.
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + folder / "out.tmp" +
                          "'\nmv '" + folder / "out.tmp" + "' '" + folder / "out" + "'\n");
    // Only the owner may read, write and run the script.
    chmod(script.c_str(), 0700);
    return script;
  }
  // What the opener wrote; waits for it within a generous safety limit against hangs.
  std::string openerOutput() {
    auto out = folder / "out";
    // Polls every 100 ms for up to 600 tries, about a minute, because the opener runs in another
    // process. The file is removed after reading so the next URL's output is not mistaken for this
    // one.
    for (int i = 0; i < 600 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto text = readFile(out);
    std::filesystem::remove(out);
    return text;
  }

  TempDir folder;
  InstalledFakes fakes;
  // As a member initializer, the reporter is installed before SetUp runs. It captures every
  // reported event so tests can check the launch and open reports.
  std::shared_ptr<RecordingReporter> reporter =
      fakes.install<standin::Reporter>(std::make_shared<RecordingReporter>());
};

}  // namespace

TEST_F(LinuxApplicationTest,
       LaunchMakesTheDelegateByNameReportsItsAnswerAndBuildsTheMenuThroughIt) {
  auto application = launched();
  auto delegate = std::dynamic_pointer_cast<TestApplicationDelegate>(application->delegate());
  ASSERT_NE(delegate, nullptr);
  // launched passes the registered name, so the delegate must be a TestApplicationDelegate that
  // saw no launch options.
  EXPECT_TRUE(delegate->launchOptionsWereNone);
  auto lines = reporter->lines();
  // Launch produces exactly one report, whose value is what didFinishLaunchingWithOptions
  // returned.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].event, "launched");
  EXPECT_EQ(lines[0].field("value"), platform::Value(false));

  // The first child of the main menu is the application menu. The delegate's inserted menu must
  // sit between About and Quit.
  const auto& applicationMenu =
      static_cast<const platform::UIMenu&>(*application->mainMenu()->children().at(0));
  EXPECT_EQ(applicationMenu.identifier(), platform::UIMenuApplication);
  std::vector<std::optional<std::string>> identifiers;
  for (const auto& child : applicationMenu.children())
    identifiers.push_back(standin::identifierOf(*child));
  EXPECT_EQ(identifiers, (std::vector<std::optional<std::string>>{
                             platform::UIMenuAbout, "test.added", platform::UIMenuQuit}));
  // Items are chosen by title, and an unknown title returns false.
  EXPECT_TRUE(application->selectMenuItem("About Tessavore"));
  EXPECT_FALSE(application->selectMenuItem("No Such Item"));
}

TEST_F(LinuxApplicationTest, AnUnknownDelegateClassLeavesTheApplicationWithoutADelegate) {
  auto application = std::make_shared<LinuxApplication>(std::nullopt);
  application->finishLaunching("NoSuchDelegate");
  // With no delegate the launch report carries true. Scenes still connect, only without a
  // delegate.
  EXPECT_EQ(application->delegate(), nullptr);
  EXPECT_EQ(reporter->of("launched").at(0).field("value"), platform::Value(true));
  EXPECT_TRUE(application->connectScene("s1", LinuxApplication::SceneKind::window, {}));
  EXPECT_EQ(application->scene("s1")->delegate(), nullptr);
}

TEST_F(LinuxApplicationTest, AConnectingSceneGetsTheConfiguredDelegateOnce) {
  auto application = launched();
  platform::UISceneConnectionOptions options;
  options.urlContexts.push_back(
      std::make_shared<platform::UIOpenURLContext>(*platform::URL::fromString("tessavore://a")));
  ASSERT_TRUE(application->connectScene("s1", LinuxApplication::SceneKind::window, options));
  ASSERT_TRUE(application->connectScene("o1", LinuxApplication::SceneKind::other, {}));
  // Connecting a name that is already connected returns false and keeps the first delegate, as the
  // URL count of 1 below shows.
  EXPECT_FALSE(application->connectScene("s1", LinuxApplication::SceneKind::window, {}));

  auto window = delegateOf(*application, "s1");
  EXPECT_EQ(window->connectedWindowScene, true);
  EXPECT_EQ(window->connectedRole, platform::UIWindowSceneSessionRoleApplication);
  EXPECT_EQ(window->connectedURLs, 1u);
  // A scene of kind other is not a UIWindowScene, so its delegate records false.
  EXPECT_EQ(delegateOf(*application, "o1")->connectedWindowScene, false);
  EXPECT_EQ(application->scene("nope"), nullptr);
}

TEST_F(LinuxApplicationTest, OurOwnSchemeComesBackLaterToTheLatestWindowScene) {
  // /bin/false as the opener would fail for any foreign URL. None is expected here, since both
  // URLs use the app's own scheme, matched without regard to case.
  auto application = launched("/bin/false");
  application->connectScene("s1", LinuxApplication::SceneKind::window, {});
  application->connectScene("s2", LinuxApplication::SceneKind::window, {});
  application->connectScene("o1", LinuxApplication::SceneKind::other, {});
  for (const char* url : {"tessavore://item/7?from=watch", "TesSavore:open"})
    application->openURL(*platform::URL::fromString(url));
  // Delivery waits for the main queue, so nothing reaches the scene before the drain.
  EXPECT_TRUE(delegateOf(*application, "s2")->openedURLs.empty());

  standin::linuxMainQueue().drain();
  // Only the most recently connected window scene, s2, receives the URLs, in the order they were
  // opened. s1 and the non-window o1 get none.
  EXPECT_EQ(delegateOf(*application, "s2")->openedURLs,
            (std::vector<std::string>{"tessavore://item/7?from=watch", "TesSavore:open"}));
  EXPECT_TRUE(delegateOf(*application, "s1")->openedURLs.empty());
  EXPECT_TRUE(delegateOf(*application, "o1")->openedURLs.empty());
  EXPECT_TRUE(reporter->of("open").empty());
}

TEST_F(LinuxApplicationTest, AForeignURLIsReportedAndHandedToTheOpenerVerbatimWithoutAShell) {
  auto application = launched(writeOpener());
  // The first URL is full of shell metacharacters. The script must receive it as one unchanged
  // argument, which shows no shell parsed it.
  const std::string urls[] = {
      "https://example.com/a;touch?c=$(id)&d='x'*",
      "file:///tmp/Tessavore-macos-1.2.dmg",
      "mailto:someone@example.com",
  };
  for (const auto& text : urls) {
    auto url = platform::URL::fromString(text);
    ASSERT_TRUE(url) << text;
    application->openURL(*url);
    // openerOutput waits for each run before the next URL is opened, so outputs never mix.
    EXPECT_EQ(openerOutput(), "1\n" + text + "\n");
  }
  auto opens = reporter->of("open");
  ASSERT_EQ(opens.size(), std::size(urls));
  for (std::size_t i = 0; i < std::size(urls); ++i)
    EXPECT_EQ(opens[i].fields, (RecordedFields{{"url", urls[i]}}));
}

// It could read as an option to the opener; the warning names it, so that its loss is seen.
TEST_F(LinuxApplicationTest, AURLWithoutASchemeIsReportedButNotHandedToTheOpener) {
  auto application = launched(writeOpener());
  std::ostringstream warnings;
  // Sends std::cerr into a string to capture the warning, and restores the buffer before any
  // assertion so later output is not lost.
  auto* standardError = std::cerr.rdbuf(warnings.rdbuf());
  application->openURL(*platform::URL::fromString("-rf/item"));
  std::cerr.rdbuf(standardError);
  EXPECT_EQ(warnings.str(), "tessavore-host: not opening a URL without a scheme: '-rf/item'\n");

  application->openURL(*platform::URL::fromString("https://example.com/"));
  // The opener wrote nothing for the scheme-less URL, so the first output seen belongs to this
  // URL.
  EXPECT_EQ(openerOutput(), "1\nhttps://example.com/\n") << "the opener ran for this one only";
  auto opens = reporter->of("open");
  ASSERT_EQ(opens.size(), 2u);
  // The scheme-less URL is still reported, first of the two opens.
  EXPECT_EQ(opens[0].fields, (RecordedFields{{"url", "-rf/item"}}));
}

TEST_F(LinuxApplicationTest, WithoutAnOpenerAForeignURLIsOnlyReported) {
  auto application = launched(std::nullopt);
  application->openURL(*platform::URL::fromString("https://example.com/"));
  ASSERT_EQ(reporter->of("open").size(), 1u);
  // runOpener returns false when the opener program does not exist.
  EXPECT_FALSE(standin::runOpener(folder / "no-such-opener", "x"));
}

TEST(MainMenuBuilderTest, InsertsAfterTheNamedElementOrNowhere) {
  standin::MainMenuBuilder builder;
  // Counts the children of the application menu, the root's first child, which starts with two
  // items.
  auto count = [&] {
    return static_cast<const platform::UIMenu&>(*builder.root()->children().at(0))
        .children()
        .size();
  };
  // An unknown anchor inserts nothing: the count stays 2 and no new top-level menu appears.
  builder.insertSiblingMenuAfter(platform::UIMenu::menuWithTitle("", "x", 0, {}), "no.such.item");
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(builder.root()->children().size(), 1u);
  // Inserting after the last item appends, so the new menu becomes the last child.
  builder.insertSiblingMenuAfter(platform::UIMenu::menuWithTitle("", "after.quit", 0, {}),
                                 platform::UIMenuQuit);
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(
      standin::identifierOf(*static_cast<const platform::UIMenu&>(*builder.root()->children().at(0))
                                 .children()
                                 .back()),
      "after.quit");
}
