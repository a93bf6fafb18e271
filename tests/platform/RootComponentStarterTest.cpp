/*
 * Checks that starting a root component through platform::ScriptRuntimeFactory, with a
 * standin::RootComponentStarter over a standin::ScriptRuntime installed as the factory's
 * implementation, brings the runtime up only on the first start. Every start still gives its own
 * window a fresh root view controller. The test runs once with a file bundle URL and once with
 * none, so the "runtime.start" reports are checked with bundleURL both as a string and as null.
 */
#include "platform/linux/runtime/RootComponentStarter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/PlatformFakes.h"
#include "tests/support/RecordingScriptLayer.h"

using platform::Value;

namespace {

// Global count of CountedModule constructions, raised only by countedClass's factory; the test
// resets it after setting up, so it counts what the two starts build.
std::atomic<int> constructed{0};

class CountedModule : public platform::ScriptModule {};

// A module class with no methods whose factory counts each instance it makes, so the test can tell
// how many times the runtime created its modules.
constexpr platform::ModuleClass countedClass{
    "CountedModule",
    [] { return std::string_view(); },
    [] { return false; },
    {},
    []() -> std::shared_ptr<platform::ScriptModule> {
      ++constructed;
      return std::make_shared<CountedModule>();
    },
};

// Counts how often the runtime asks where the bundle is.
class CountingDelegate : public platform::ScriptRuntimeDelegate {
 public:
  explicit CountingDelegate(std::optional<platform::URL> url) : url_(std::move(url)) {}
  std::optional<platform::URL> sourceURLForBridge(platform::ScriptBridge& /*bridge*/) override {
    // Raised on every query, so the test can check that the runtime asks for the bundle once
    // across two starts.
    ++asked;
    return url_;
  }
  int asked = 0;

 private:
  std::optional<platform::URL> url_;
};

// Builds a window in an application-role scene named sceneIdentifier; the scene is also pushed
// into keep, so the caller's vector holds it for the test's length whatever reference the window
// keeps.
std::shared_ptr<platform::UIWindow> windowIn(
    const std::string& sceneIdentifier, std::vector<std::shared_ptr<platform::UIScene>>& keep) {
  auto scene = std::make_shared<platform::UIWindowScene>(std::make_shared<platform::UISceneSession>(
      sceneIdentifier, platform::UIWindowSceneSessionRoleApplication));
  keep.push_back(scene);
  return std::make_shared<platform::UIWindow>(scene);
}

}  // namespace

TEST(RootComponentStarterTest, TheFirstStartBringsTheRuntimeUpAndEveryStartPutsOneRoot) {
  // Two passes: fromString yields an optional URL for the file bundle, and the empty optional
  // stands for a delegate that knows no bundle.
  for (auto bundle : {platform::URL::fromString("file:///app/Tessavore.app/main.jsbundle"),
                      std::optional<platform::URL>()}) {
    InstalledFakes fakes;
    auto reporter = fakes.install<standin::Reporter>(std::make_shared<RecordingReporter>());
    const platform::ModuleClass* classes[] = {&countedClass};
    standin::ScriptRuntime runtime(std::make_shared<RecordingScriptLayer>(), classes);
    fakes.install<platform::ScriptRuntimeFactory::Implementation>(
        std::make_shared<standin::RootComponentStarter>(runtime));
    auto delegate = std::make_shared<CountingDelegate>(bundle);
    platform::ScriptRuntimeFactory factory(delegate);
    std::vector<std::shared_ptr<platform::UIScene>> scenes;
    auto first = windowIn("s1", scenes);
    auto second = windowIn("s2", scenes);
    const platform::Dictionary options{
        {"UIApplicationLaunchOptionsURLKey", platform::Array{"tessavore://x"}}};
    // constructed is shared by both passes of the loop, so it must go back to zero before the
    // starts being counted.
    constructed = 0;

    // No module exists before the first start; the next check shows the first start created them.
    EXPECT_EQ(runtime.module("CountedModule"), nullptr);
    factory.startRuntime("TessavoreMobile", first, std::nullopt);
    EXPECT_NE(runtime.module("CountedModule"), nullptr);
    factory.startRuntime("TessavoreMobile", second, options);

    // Two starts, yet one module construction and one bundle query: the second start reuses the
    // running runtime.
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(delegate->asked, 1);
    auto firstRoot =
        std::dynamic_pointer_cast<standin::RootViewController>(first->rootViewController());
    auto secondRoot =
        std::dynamic_pointer_cast<standin::RootViewController>(second->rootViewController());
    ASSERT_TRUE(firstRoot && secondRoot);
    // Each start makes its own root, and the second keeps the component name and launch options it
    // was given.
    EXPECT_NE(firstRoot, secondRoot);
    EXPECT_EQ(secondRoot->moduleName, "TessavoreMobile");
    EXPECT_EQ(secondRoot->launchOptions, options);
    EXPECT_FALSE(first->isKeyAndVisible());  // showing the window is the caller's

    auto starts = reporter->of("runtime.start");
    ASSERT_EQ(starts.size(), 2u);
    // The expected bundleURL field is the bundle's absolute string, or a null Value when there is
    // no bundle.
    Value bundleURL = bundle ? Value(bundle->absoluteString()) : Value();
    // The first start passed std::nullopt as launch options, which the report records as a null
    // Value.
    EXPECT_EQ(starts[0].fields, (RecordedFields{{"scene", "s1"},
                                                {"component", "TessavoreMobile"},
                                                {"bundleURL", bundleURL},
                                                {"launchOptions", Value()}}));
    EXPECT_EQ(starts[1].field("scene"), Value("s2"));
    EXPECT_EQ(starts[1].field("bundleURL"), bundleURL);
    EXPECT_EQ(starts[1].field("launchOptions"), Value(options));
  }
}
