/*
 * Unit tests for AppDelegate that run against fakes from PlatformFakes. The fixture adds a
 * RecordingApplication and a fresh AppDelegate, and inherits RuntimeFakes, which provides the
 * shared log, router and fakes installer that the tests use. Each test installs the fakes it
 * needs, calls one delegate method and checks what reached those fakes. The tests cover launch,
 * push token handling, URL and user-activity routing, scene configuration, the Check for Updates
 * menu command and the class registry.
 */
#include "host/AppDelegate.h"

#include <gtest/gtest.h>

#include "host/SceneDelegate.h"
#include "platform/linux/foundation/DefaultNotificationCenter.h"
#include "platform/linux/uikit/MainMenuBuilder.h"
#include "tests/support/PlatformFakes.h"

using platform::Dictionary;
using platform::Value;

namespace {

// The title must match byte for byte, because findAction looks the action up by this title and a
// test compares it exactly.
const std::string checkForUpdatesTitle = "Check for Updates\xE2\x80\xA6";  // U+2026 at the end

class AppDelegateTest : public ::testing::Test, protected RuntimeFakes {
 protected:
  RecordingApplication application;
  // Held in a shared_ptr so that a test can reset it and check what the menu action does once the
  // delegate is gone.
  std::shared_ptr<AppDelegate> appDelegate = std::make_shared<AppDelegate>();
};

}  // namespace

// Before launch, the delegate has no window, runtime delegate or runtime factory.
TEST_F(AppDelegateTest, StartsWithAllThreeFieldsNone) {
  EXPECT_EQ(appDelegate->window(), nullptr);
  EXPECT_EQ(appDelegate->runtimeDelegate(), nullptr);
  EXPECT_EQ(appDelegate->runtimeFactory(), nullptr);
}

TEST_F(AppDelegateTest,
       LaunchConfiguresTheSDKOnlyWithoutADefaultAppThenMakesOneDelegateAndFactory) {
  // configuredBefore tells FakeAppServices whether a default app already exists, and expected is
  // the order of entries in the call log.
  struct Case {
    bool configuredBefore;
    std::optional<Dictionary> launchOptions;
    std::vector<std::string> expected;
  };
  // configure runs between the defaultApp check and factory creation only when no default app
  // exists. Launch options that are absent, empty or hold a URL do not change the sequence.
  const Case cases[] = {
      {false, std::nullopt, {"defaultApp", "configure", "factory created"}},
      {true, Dictionary{}, {"defaultApp", "factory created"}},
      {false,
       Dictionary{{"UIApplicationLaunchOptionsURLKey", platform::Array{"tessavore://x"}}},
       {"defaultApp", "configure", "factory created"}},
      {true,
       Dictionary{{"UIApplicationLaunchOptionsURLKey", platform::Array{"tessavore://x"}}},
       {"defaultApp", "factory created"}},
  };
  for (const auto& c : cases) {
    // A fresh log and fresh fakes for each case keep checks such as exactly one factory true for
    // that case alone.
    CallLog caseLog;
    InstalledFakes caseFakes;
    caseFakes.install<platform::AppServicesCore::Implementation>(
        std::make_shared<FakeAppServices>(caseLog, c.configuredBefore));
    auto caseFactories = caseFakes.install<platform::ScriptRuntimeFactory::Implementation>(
        std::make_shared<FakeRuntimeFactory>(caseLog));
    auto delegate = std::make_shared<AppDelegate>();

    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(application, c.launchOptions));

    // The provider is handed over only after the factory was made with the delegate.
    EXPECT_EQ(caseLog.entries(), c.expected);
    // Exactly one factory is made and it is the delegate's own. Its provider holds no module
    // providers, and launch neither makes a window nor starts the factory.
    ASSERT_EQ(caseFactories->factories.size(), 1u);
    EXPECT_EQ(caseFactories->factories[0], delegate->runtimeFactory().get());
    ASSERT_NE(delegate->runtimeDelegate(), nullptr);
    EXPECT_EQ(delegate->runtimeFactory()->delegate(), delegate->runtimeDelegate());
    auto provider = std::dynamic_pointer_cast<platform::GeneratedDependencyProvider>(
        delegate->runtimeDelegate()->dependencyProvider());
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(provider->moduleProviders().empty());
    EXPECT_TRUE(provider->modulesRequiringMainQueueSetup().empty());
    EXPECT_EQ(delegate->window(), nullptr);
    EXPECT_TRUE(caseFactories->starts.empty());
  }
}

// Tokens of different lengths that include zero bytes arrive byte for byte, in the order they were
// registered, and none is merged or dropped.
TEST_F(AppDelegateTest, EveryDeviceTokenGoesToThePushClientUnchanged) {
  auto push = fakes.install<platform::PushMessagingClient>(std::make_shared<FakePushClient>());
  const platform::Data first{0x00, 0x25, 0x40, 0xff};
  const platform::Data second{0xde, 0xad, 0x00, 0x25, 0x73};
  appDelegate->didRegisterForRemoteNotificationsWithDeviceToken(application, first);
  appDelegate->didRegisterForRemoteNotificationsWithDeviceToken(application, second);
  EXPECT_EQ(push->tokens, (std::vector<platform::Data>{first, second}));
}

// The descriptions include format specifiers and an empty string. Each failure writes one line:
// the fixed prefix followed by the description as given.
TEST_F(AppDelegateTest, EachFailedRegistrationWritesOneLogLineWithTheDescriptionVerbatim) {
  auto systemLog = fakes.install<platform::SystemLog>(std::make_shared<FakeSystemLog>());
  const std::string descriptions[] = {"no valid aps-environment entitlement",
                                      "odd %@ %s %n %% text", ""};
  for (const auto& description : descriptions)
    appDelegate->didFailToRegisterForRemoteNotificationsWithError(
        application, platform::Error{"NSCocoaErrorDomain", 3000, description});
  ASSERT_EQ(systemLog->lines.size(), std::size(descriptions));
  for (std::size_t i = 0; i < std::size(descriptions); ++i)
    EXPECT_EQ(systemLog->lines[i], "[Push] APNs registration failed: " + descriptions[i]);
}

// The router's answer is returned unchanged for both true and false, and the URL and options reach
// the router unchanged each time.
TEST_F(AppDelegateTest, OpenURLPassesURLAndOptionsThroughAndAnswersWithTheRouter) {
  const Dictionary options{{"UIApplicationOpenURLOptionsSourceApplicationKey", "com.example"},
                           {"UIApplicationOpenURLOptionsOpenInPlaceKey", false}};
  auto url = *platform::URL::fromString("tessavore://item/42?x=1");
  for (bool answer : {true, false}) {
    router->answer = answer;
    EXPECT_EQ(appDelegate->openURL(application, url, options), answer);
  }
  ASSERT_EQ(router->opens.size(), 2u);
  for (const auto& open : router->opens) {
    EXPECT_EQ(open.url, url);
    EXPECT_EQ(open.options, options);
  }
}

// restoreWith holds a list and then nullopt. The test expects four entries from two calls, so the
// handler gets both entries on every call whatever the answer, and the first entry carries the
// restoring object.
TEST_F(AppDelegateTest, ContinueUserActivityPassesTheRestorationListOnAndAnswersWithTheRouter) {
  auto activity = std::make_shared<platform::NSUserActivity>("io.tessavore.viewItem");
  auto restoring = std::make_shared<platform::UIUserActivityRestoring>();
  router->restoreWith = std::vector<FakeLinkRouter::Restoring>{
      std::vector<std::shared_ptr<platform::UIUserActivityRestoring>>{restoring}, std::nullopt};
  std::vector<FakeLinkRouter::Restoring> received;
  for (bool answer : {false, true}) {
    router->answer = answer;
    EXPECT_EQ(appDelegate->continueUserActivity(application, activity,
                                                [&](auto list) { received.push_back(list); }),
              answer);
  }
  ASSERT_EQ(router->activities.size(), 2u);
  EXPECT_EQ(router->activities[0], activity);
  ASSERT_EQ(received.size(), 4u);
  ASSERT_TRUE(received[0]);
  EXPECT_EQ(*received[0],
            std::vector<std::shared_ptr<platform::UIUserActivityRestoring>>{restoring});
  EXPECT_FALSE(received[1]);
}

// The role is copied from the session whatever it is, and the delegate class makes a
// SceneDelegate.
TEST_F(AppDelegateTest, EverySceneGetsTheDefaultConfigurationWithSceneDelegate) {
  for (const char* role : {platform::UIWindowSceneSessionRoleApplication, "other"}) {
    auto session = std::make_shared<platform::UISceneSession>("s9", role);
    auto configuration =
        appDelegate->configurationForConnectingSceneSession(application, session, {});
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->name(), "Default Configuration");
    EXPECT_EQ(configuration->role(), role);
    EXPECT_EQ(configuration->delegateClass(), platform::classOf<SceneDelegate>());
    EXPECT_EQ(platform::NSStringFromClass(configuration->delegateClass()), "SceneDelegate");
    EXPECT_NE(std::dynamic_pointer_cast<SceneDelegate>(configuration->delegateClass()->make()),
              nullptr);
  }
}

TEST_F(AppDelegateTest, MenuCommandFollowsAboutInAnUntitledInlineGroup) {
  standin::MainMenuBuilder builder;
  appDelegate->buildMenu(builder);

  // The application menu is the first child of the root. The real MainMenuBuilder places the
  // children as About, the inserted group, then Quit, and identifierOf reports the group by its
  // identifier.
  const auto& applicationMenu =
      static_cast<const platform::UIMenu&>(*builder.root()->children().at(0));
  std::vector<std::optional<std::string>> identifiers;
  for (const auto& child : applicationMenu.children())
    identifiers.push_back(standin::identifierOf(*child));
  EXPECT_EQ(identifiers,
            (std::vector<std::optional<std::string>>{
                platform::UIMenuAbout, "io.tessavore.checkForUpdates", platform::UIMenuQuit}));

  // The group at index 1 is untitled, has no image and is shown inline. Its single action has no
  // identifier or discoverability title, no attributes and the off state.
  auto group = std::dynamic_pointer_cast<platform::UIMenu>(applicationMenu.children().at(1));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "");
  EXPECT_FALSE(group->hasImage());
  EXPECT_EQ(group->options(), platform::UIMenu::displayInline);
  ASSERT_EQ(group->children().size(), 1u);
  auto action = std::dynamic_pointer_cast<platform::UIAction>(group->children()[0]);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->title(), checkForUpdatesTitle);
  EXPECT_EQ(action->identifier(), std::nullopt);
  EXPECT_EQ(action->discoverabilityTitle(), std::nullopt);
  EXPECT_EQ(action->attributes(), 0u);
  EXPECT_EQ(action->state(), platform::UIAction::State::off);
  EXPECT_FALSE(action->hasImage());
}

// RecordingResponderMenuBuilding logs "base buildMenu". The expected log shows that each build
// calls the base first and then inserts into its own builder exactly once.
TEST_F(AppDelegateTest, EachBuildInsertsTheGroupOnceAfterTheBaseBuilt) {
  // Records each insertion into one named builder; the base's build goes to the same log.
  class RecordingBuilder : public platform::UIMenuBuilder {
   public:
    RecordingBuilder(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void insertSiblingMenuAfter(std::shared_ptr<platform::UIMenu> menu,
                                std::string_view sibling) override {
      // value_or("?") lets a menu without an identifier still appear in the log.
      log_.add("insert " + menu->identifier().value_or("?") + " after " + std::string(sibling) +
               " into " + name_);
    }

   private:
    CallLog& log_;
    std::string name_;
  };
  fakes.install<platform::ResponderMenuBuilding>(
      std::make_shared<RecordingResponderMenuBuilding>(log));
  RecordingBuilder first(log, "first");
  RecordingBuilder second(log, "second");
  appDelegate->buildMenu(first);
  appDelegate->buildMenu(second);
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{
                "base buildMenu",
                "insert io.tessavore.checkForUpdates after com.apple.menu.about into first",
                "base buildMenu",
                "insert io.tessavore.checkForUpdates after com.apple.menu.about into second"}));
}

// Performing the action posts TVCheckForUpdatesRequested at once, with no object and no userInfo.
// After the delegate is reset, performing it posts nothing, so posting depends on the delegate
// still existing.
TEST_F(AppDelegateTest, MenuActionPostsOnceWithNoObjectAndNothingOnceTheDelegateIsGone) {
  auto center = fakes.install<platform::NotificationCenter>(
      std::make_shared<standin::DefaultNotificationCenter>());
  // Any shared object serves as the observer key; the int's value is never read.
  auto observer = std::make_shared<int>(0);
  std::vector<platform::Notification> received;
  center->addObserver(observer, "TVCheckForUpdatesRequested",
                      [&](const platform::Notification& n) { received.push_back(n); });
  standin::MainMenuBuilder builder;
  appDelegate->buildMenu(builder);
  auto action = standin::findAction(*builder.root(), checkForUpdatesTitle);
  ASSERT_NE(action, nullptr);

  action->perform();
  ASSERT_EQ(received.size(), 1u);  // delivered within the action, on this thread
  EXPECT_EQ(received[0].name, "TVCheckForUpdatesRequested");
  EXPECT_EQ(received[0].object, std::nullopt);
  EXPECT_EQ(received[0].userInfo, std::nullopt);

  appDelegate.reset();
  action->perform();
  EXPECT_EQ(received.size(), 1u);
}

// The registry maps the delegate's class name in both directions and makes an AppDelegate from it.
// An unknown name gives null, RecordingApplication is not registered, and a null class gives an
// empty name.
TEST(ClassRegistryTest, TheHostsDelegateClassesAreKnownByName) {
  EXPECT_EQ(platform::NSStringFromClass(platform::classOf<AppDelegate>()), "AppDelegate");
  EXPECT_EQ(platform::NSClassFromString("AppDelegate"), platform::classOf<AppDelegate>());
  EXPECT_NE(
      std::dynamic_pointer_cast<AppDelegate>(platform::NSClassFromString("AppDelegate")->make()),
      nullptr);
  EXPECT_EQ(platform::NSClassFromString("NoSuchDelegate"), nullptr);
  EXPECT_EQ(platform::classOf<RecordingApplication>(), nullptr);
  EXPECT_EQ(platform::NSStringFromClass(nullptr), "");
}
