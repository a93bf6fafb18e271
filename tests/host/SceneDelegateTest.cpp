/*
 * Checks how a scene delegate, made through the application delegate's scene configuration, sets
 * up its window and starts the script root. The fixture installs a recording application and
 * launches an AppDelegate. connect() then follows the platform's order: session, configuration, a
 * delegate built from the configuration's class, scene, and finally willConnectToSession with the
 * connection options. Each start seen by the recording factories is compared with the window the
 * scene delegate kept, and with launch options built from the connection's URL contexts and user
 * activities. The last tests send opened URLs and continued activities to the fake router.
 */
#include "host/SceneDelegate.h"

#include <gtest/gtest.h>

#include "host/AppDelegate.h"
#include "tests/support/PlatformFakes.h"

using platform::Array;
using platform::Dictionary;
using platform::UISceneConnectionOptions;

namespace {

// Every URL string must parse, because the result of URL::fromString is dereferenced; URLs and
// activities keep the order given.
UISceneConnectionOptions optionsWith(const std::vector<std::string>& urls,
                                     const std::vector<std::string>& activityTypes) {
  UISceneConnectionOptions options;
  for (const auto& url : urls)
    options.urlContexts.push_back(
        std::make_shared<platform::UIOpenURLContext>(*platform::URL::fromString(url)));
  for (const auto& type : activityTypes)
    options.userActivities.push_back(std::make_shared<platform::NSUserActivity>(type));
  return options;
}

// RuntimeFakes is a base class, so its fakes exist before the member initializers below install
// into them.
class SceneDelegateTest : public ::testing::Test, protected RuntimeFakes {
 protected:
  struct Connected {
    std::shared_ptr<platform::UIScene> scene;
    std::shared_ptr<SceneDelegate> delegate;
  };

  // Launching first sets up the runtime factory that every recorded start is compared against.
  void SetUp() override {
    application->setDelegate(appDelegate);
    appDelegate->didFinishLaunchingWithOptions(*application, std::nullopt);
  }

  // Connects a scene as the platform does: the application delegate's configuration names the
  // scene delegate's class.
  Connected connect(const std::string& identifier, bool windowScene,
                    const UISceneConnectionOptions& options = {}) {
    // A window scene gets the application role; any other scene gets the role "other".
    auto session = std::make_shared<platform::UISceneSession>(
        identifier, windowScene ? platform::UIWindowSceneSessionRoleApplication : "other");
    auto configuration =
        appDelegate->configurationForConnectingSceneSession(*application, session, options);
    // The configuration's class builds the delegate, as the platform does, rather than the test
    // making a SceneDelegate directly.
    auto delegate =
        std::dynamic_pointer_cast<SceneDelegate>(configuration->delegateClass()->make());
    std::shared_ptr<platform::UIScene> scene =
        windowScene ? std::make_shared<platform::UIWindowScene>(session)
                    : std::make_shared<platform::UIScene>(session);
    // The scene holds its delegate before willConnectToSession runs, as on the platform.
    scene->setDelegate(delegate);
    delegate->willConnectToSession(scene, session, options);
    return {scene, delegate};
  }

  std::shared_ptr<RecordingApplication> application =
      fakes.install<platform::Application>(std::make_shared<RecordingApplication>());
  std::shared_ptr<AppDelegate> appDelegate = std::make_shared<AppDelegate>();
};

// Components are compared exactly with ==, so they must match the stored doubles bit for bit.
void expectLaunchBackground(const platform::UIWindow& window) {
  auto color = window.backgroundColor();
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->red(), 0.0);
  EXPECT_EQ(color->green(), 0.01176470588);
  EXPECT_EQ(color->blue(), 0.09019607843);
  EXPECT_EQ(color->alpha(), 1.0);
}

}  // namespace

TEST_F(SceneDelegateTest, AWindowSceneStartsTheRootWithItsLaunchOptionsThenShowsTheWindow) {
  struct Case {
    const char* name;
    UISceneConnectionOptions options;
    std::optional<Dictionary> expected;
  };
  // The URL key lists every URL in order, while the activity dictionary is built from the first
  // activity only, as the case with two activities shows. With neither kind of option, the launch
  // options are absent rather than an empty dictionary.
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"one URL", optionsWith({"tessavore://item/1"}, {}),
       Dictionary{{"UIApplicationLaunchOptionsURLKey", Array{"tessavore://item/1"}}}},
      {"three URLs and two activities",
       optionsWith({"tessavore://a", "https://example.com/b", "tessavore://c"},
                   {"io.tessavore.first", "io.tessavore.second"}),
       Dictionary{
           {"UIApplicationLaunchOptionsURLKey",
            Array{"tessavore://a", "https://example.com/b", "tessavore://c"}},
           {"UIApplicationLaunchOptionsUserActivityDictionaryKey",
            Dictionary{{"UIApplicationLaunchOptionsUserActivityTypeKey", "io.tessavore.first"},
                       {"UIApplicationUserActivityKey",
                        Dictionary{{"activityType", "io.tessavore.first"}}}}}}},
      {"a URL and an activity", optionsWith({"tessavore://x"}, {"io.tessavore.view"}),
       Dictionary{
           {"UIApplicationLaunchOptionsURLKey", Array{"tessavore://x"}},
           {"UIApplicationLaunchOptionsUserActivityDictionaryKey",
            Dictionary{{"UIApplicationLaunchOptionsUserActivityTypeKey", "io.tessavore.view"},
                       {"UIApplicationUserActivityKey",
                        Dictionary{{"activityType", "io.tessavore.view"}}}}}}},
      {"an activity only", optionsWith({}, {"io.tessavore.view"}),
       Dictionary{
           {"UIApplicationLaunchOptionsUserActivityDictionaryKey",
            Dictionary{{"UIApplicationLaunchOptionsUserActivityTypeKey", "io.tessavore.view"},
                       {"UIApplicationUserActivityKey",
                        Dictionary{{"activityType", "io.tessavore.view"}}}}}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each connect uses a new session identifier, s1 to s5, and must add exactly one start, so n
    // also counts the starts expected so far.
    auto connected = connect("s" + std::to_string(++n), true, c.options);
    ASSERT_EQ(factories->starts.size(), static_cast<std::size_t>(n));
    const auto& start = factories->starts.back();
    auto window = connected.delegate->window();
    ASSERT_NE(window, nullptr);
    // The start uses the factory the application delegate made at launch.
    EXPECT_EQ(start.factory, appDelegate->runtimeFactory().get());
    EXPECT_EQ(start.moduleName, "TessavoreMobile");
    EXPECT_EQ(start.window, window);
    EXPECT_EQ(start.launchOptions, c.expected);
    // Stored in both delegates before the root starts, shown only after.
    EXPECT_EQ(start.applicationWindowAtStart, window);
    EXPECT_FALSE(start.keyAndVisibleAtStart);
    EXPECT_TRUE(window->isKeyAndVisible());
    // The window is attached to the scene that connected.
    EXPECT_EQ(window->windowScene(), connected.scene);
    expectLaunchBackground(*window);
  }
}

TEST_F(SceneDelegateTest, ASecondWindowSceneGetsASecondRootFromTheSameFactory) {
  auto first = connect("s1", true);
  auto second = connect("s2", true);
  ASSERT_EQ(factories->starts.size(), 2u);
  // Both roots come from the one factory made at launch, each into its own window.
  EXPECT_EQ(factories->starts[0].factory, factories->starts[1].factory);
  EXPECT_EQ(factories->starts[1].window, second.delegate->window());
  EXPECT_NE(first.delegate->window(), second.delegate->window());
  EXPECT_EQ(first.delegate->window(), factories->starts[0].window);
  // The application delegate's window is replaced on each connection, so here it is the second
  // one.
  EXPECT_EQ(appDelegate->window(), second.delegate->window());
  // One colour object serves every window.
  EXPECT_EQ(first.delegate->window()->backgroundColor(),
            second.delegate->window()->backgroundColor());
}

TEST_F(SceneDelegateTest, WithoutAnAppDelegateOrAWindowSceneNothingIsCreated) {
  class OtherDelegate : public platform::UIApplicationDelegate {};
  struct Case {
    const char* name;
    std::shared_ptr<platform::UIApplicationDelegate> applicationDelegate;
    bool windowScene;
  };
  const Case cases[] = {
      {"a scene that is not a window scene", appDelegate, false},
      {"an application delegate of another class", std::make_shared<OtherDelegate>(), true},
      {"no application delegate", nullptr, true},
  };
  // connect() still asks appDelegate for the configuration, so a SceneDelegate is made in every
  // case; only the delegate the application reports, or the kind of scene, changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    application->setDelegate(c.applicationDelegate);
    auto connected = connect("s1", c.windowScene, optionsWith({"tessavore://x"}, {"a"}));
    EXPECT_EQ(connected.delegate->window(), nullptr);
    // Nothing reached appDelegate either, so its window stays null in every case.
    EXPECT_EQ(appDelegate->window(), nullptr);
    EXPECT_TRUE(factories->starts.empty());
  }
}

TEST_F(SceneDelegateTest, WithoutAFactoryTheWindowIsShownWithNoRoot) {
  // This AppDelegate never received didFinishLaunchingWithOptions, so it has no factory to start a
  // root from; the window is still made, coloured and shown.
  auto bare = std::make_shared<AppDelegate>();
  application->setDelegate(bare);
  auto connected = connect("s1", true, optionsWith({"tessavore://x"}, {}));
  auto window = connected.delegate->window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(bare->window(), window);
  EXPECT_TRUE(window->isKeyAndVisible());
  expectLaunchBackground(*window);
  EXPECT_TRUE(factories->starts.empty());
}

TEST_F(SceneDelegateTest, OnlyTheFirstURLContextOfASetReachesTheRouterWithEmptyOptions) {
  auto connected = connect("s1", true);
  // The scene delegate does not use the router's answer, so a false answer changes nothing.
  router->answer = false;  // ignored
  connected.delegate->openURLContexts(
      connected.scene, optionsWith({"tessavore://first", "tessavore://second"}, {}).urlContexts);
  // An empty set never reaches the router, so only one open is recorded.
  connected.delegate->openURLContexts(connected.scene, {});
  ASSERT_EQ(router->opens.size(), 1u);
  EXPECT_EQ(router->opens[0].url.absoluteString(), "tessavore://first");
  // The options passed on are an empty dictionary rather than anything taken from the context.
  EXPECT_EQ(router->opens[0].options, Dictionary{});
}

TEST_F(SceneDelegateTest, AContinuedActivityReachesTheRouterOnceAndItsRestorationIsHarmless) {
  auto connected = connect("s1", true);
  auto restoring = std::make_shared<platform::UIUserActivityRestoring>();
  // The router is given something to restore with; the test checks only that the activity is
  // routed exactly once.
  router->restoreWith = std::vector<FakeLinkRouter::Restoring>{
      std::vector<std::shared_ptr<platform::UIUserActivityRestoring>>{restoring}, std::nullopt};
  auto activity = std::make_shared<platform::NSUserActivity>("io.tessavore.view");
  connected.delegate->continueUserActivity(connected.scene, activity);
  ASSERT_EQ(router->activities.size(), 1u);
  EXPECT_EQ(router->activities[0], activity);
}
