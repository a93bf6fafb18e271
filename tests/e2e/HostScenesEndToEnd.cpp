/*
 * End-to-end checks of the scene operations. Each test starts from a host whose first window, for
 * scene s1, is up. It sends scene.connect, scene.openURLs and scene.continueActivity lines and
 * uses sync to collect exactly the lines they produced.
 */
#include <gtest/gtest.h>

#include "HostProcess.h"

using nlohmann::json;

namespace {

// The value expected under the user-activity dictionary key for an activity of this type.
json activityOptions(const std::string& type) {
  return {{"UIApplicationLaunchOptionsUserActivityTypeKey", type},
          {"UIApplicationUserActivityKey", {{"activityType", type}}}};
}

class HostScenesEndToEnd : public ::testing::Test {
 protected:
  // Every test starts after the launch lines, so sync returns only what the test's own lines
  // caused.
  void SetUp() override { host.waitFor("window"); }
  HostProcess host;
};

}  // namespace

TEST_F(HostScenesEndToEnd, EachWindowSceneGetsItsOwnRootWithItsLaunchOptions) {
  struct Case {
    json connect;
    json launchOptions;
  };
  // s2 has no URLs or activities and so null options. s4 has two activities, of which only the
  // first appears. s5 names the window kind explicitly.
  const Case cases[] = {
      {{{"scene", "s2"}}, nullptr},
      {{{"scene", "s3"}, {"urls", {"tessavore://one"}}},
       {{"UIApplicationLaunchOptionsURLKey", {"tessavore://one"}}}},
      {{{"scene", "s4"},
        {"urls", {"tessavore://a", "tessavore://b", "https://example.com/c"}},
        {"activities", {"io.tessavore.first", "io.tessavore.second"}}},
       {{"UIApplicationLaunchOptionsURLKey",
         {"tessavore://a", "tessavore://b", "https://example.com/c"}},
        {"UIApplicationLaunchOptionsUserActivityDictionaryKey",
         activityOptions("io.tessavore.first")}}},
      {{{"scene", "s5"}, {"kind", "window"}, {"urls", {"tessavore://x"}}, {"activities", {"t"}}},
       {{"UIApplicationLaunchOptionsURLKey", {"tessavore://x"}},
        {"UIApplicationLaunchOptionsUserActivityDictionaryKey", activityOptions("t")}}},
  };
  for (const auto& c : cases) {
    json line = c.connect;
    line["op"] = "scene.connect";
    host.send(line);
    auto lines = host.sync();
    // Each connected window scene gives exactly one runtime.start line and one window line.
    ASSERT_EQ(lines.size(), 2u) << line;
    EXPECT_EQ(lines[0]["event"], "runtime.start");
    EXPECT_EQ(lines[0]["scene"], c.connect["scene"]);
    EXPECT_EQ(lines[0]["component"], "TessavoreMobile");
    EXPECT_EQ(lines[0]["launchOptions"], c.launchOptions);
    EXPECT_EQ(lines[1]["event"], "window");
    EXPECT_EQ(lines[1]["scene"], c.connect["scene"]);
    EXPECT_EQ(lines[1]["keyAndVisible"], true);
  }
}

TEST_F(HostScenesEndToEnd, ASceneThatIsNotAWindowSceneGetsNothing) {
  host.send(
      {{"op", "scene.connect"}, {"scene", "o1"}, {"kind", "other"}, {"urls", {"tessavore://x"}}});
  // A scene that is not a window scene prints nothing, not even an error.
  EXPECT_TRUE(host.sync().empty());
}

TEST_F(HostScenesEndToEnd, BadSceneLinesAreErrors) {
  // In order: s1 again, an unknown kind, a URL that does not parse, activities given as a string,
  // and two ops for a scene never connected.
  const json lines[] = {
      {{"op", "scene.connect"}, {"scene", "s1"}},
      {{"op", "scene.connect"}, {"scene", "s9"}, {"kind", "tablet"}},
      {{"op", "scene.connect"}, {"scene", "s9"}, {"urls", {"not a url"}}},
      {{"op", "scene.connect"}, {"scene", "s9"}, {"activities", "t"}},
      {{"op", "scene.openURLs"}, {"scene", "nope"}, {"urls", {"tessavore://x"}}},
      {{"op", "scene.continueActivity"}, {"scene", "nope"}, {"activityType", "t"}},
  };
  for (const auto& line : lines)
    host.send(line);
  auto answers = host.sync();
  // Exactly one error per bad line.
  ASSERT_EQ(answers.size(), std::size(lines));
  for (const auto& answer : answers)
    EXPECT_EQ(answer["event"], "error");
}

TEST_F(HostScenesEndToEnd, LaterURLContextsAndActivitiesReachTheLinkRouter) {
  // Expected result: only the first of the two URLs reaches the router, the empty list and
  // link.set print nothing, and the activity arrives with just its type.
  host.send({{"op", "scene.openURLs"},
             {"scene", "s1"},
             {"urls", {"tessavore://first", "tessavore://second"}}});
  host.send({{"op", "scene.openURLs"}, {"scene", "s1"}, {"urls", json::array()}});
  host.send({{"op", "link.set"}, {"answer", false}});
  host.send(
      {{"op", "scene.continueActivity"}, {"scene", "s1"}, {"activityType", "io.tessavore.view"}});
  EXPECT_EQ(
      host.sync(),
      (std::vector<json>{
          {{"event", "link.openURL"}, {"url", "tessavore://first"}, {"options", json::object()}},
          {{"event", "link.continueActivity"},
           {"activity", {{"activityType", "io.tessavore.view"}}}}}));
}
