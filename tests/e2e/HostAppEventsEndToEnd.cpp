/*
 * Drives a default-launched host over its JSON console and checks how app-level events reach the
 * script side. Opened URLs and continued activities go to the link router, whose answer, set with
 * link.set, returns as the op's answer. Push device tokens go on to the push client and failures
 * to the log. The application menu shows Check for Updates, whose selection sends a script event.
 * The fixture waits for the window event before each test, and each test sends its ops and then
 * calls sync to collect the lines printed for them, in order.
 */
#include <gtest/gtest.h>

#include "HostProcess.h"

using nlohmann::json;

namespace {

class HostAppEventsEndToEnd : public ::testing::Test {
 protected:
  // Blocks until the host reports its window, so no test sends an op during launch.
  void SetUp() override { host.waitFor("window"); }
  HostProcess host;
};

}  // namespace

TEST_F(HostAppEventsEndToEnd, TheApplicationDelegateAnswersWithTheLinkRouter) {
  const json options = {{"UIApplicationOpenURLOptionsSourceApplicationKey", "com.example.mail"},
                        {"UIApplicationOpenURLOptionsOpenInPlaceKey", false}};
  // Before any link.set the router answers true; the options come back unchanged.
  host.send({{"op", "app.openURL"}, {"url", "tessavore://item/9"}, {"options", options}});
  host.send({{"op", "link.set"}, {"answer", false}});
  // After link.set with answer false, both this URL and the next activity are answered false; a
  // URL sent without options is passed on with an empty object.
  host.send({{"op", "app.openURL"}, {"url", "https://tessavore.io/x"}});
  host.send({{"op", "app.continueActivity"}, {"activityType", "io.tessavore.view"}});
  // link.set without an answer restores the default, under which the web-browsing activity answers
  // true.
  host.send({{"op", "link.set"}});
  host.send({{"op", "app.continueActivity"}, {"activityType", "NSUserActivityTypeBrowsingWeb"}});
  EXPECT_EQ(host.sync(),
            (std::vector<json>{
                {{"event", "link.openURL"}, {"url", "tessavore://item/9"}, {"options", options}},
                {{"event", "answer"}, {"op", "app.openURL"}, {"value", true}},
                {{"event", "link.openURL"},
                 {"url", "https://tessavore.io/x"},
                 {"options", json::object()}},
                {{"event", "answer"}, {"op", "app.openURL"}, {"value", false}},
                {{"event", "link.continueActivity"},
                 {"activity", {{"activityType", "io.tessavore.view"}}}},
                {{"event", "answer"}, {"op", "app.continueActivity"}, {"value", false}},
                {{"event", "link.continueActivity"},
                 {"activity", {{"activityType", "NSUserActivityTypeBrowsingWeb"}}}},
                {{"event", "answer"}, {"op", "app.continueActivity"}, {"value", true}}}));
}

TEST_F(HostAppEventsEndToEnd, DeviceTokensGoToThePushClientAndFailuresToTheLog) {
  // The hex text is passed on in lower case: "00A1ff" comes out as "00a1ff".
  host.send({{"op", "push.token"}, {"hex", "00A1ff"}});
  host.send({{"op", "push.token"}, {"hex", "deadbeef0102"}});
  // Failure messages go into the log verbatim after a fixed prefix; quotes, format specifiers and
  // shell-like text come out unaltered.
  host.send({{"op", "push.fail"}, {"message", "no valid \"aps-environment\" entitlement"}});
  host.send({{"op", "push.fail"}, {"message", "%@ %s %n $(id); done"}});
  EXPECT_EQ(host.sync(),
            (std::vector<json>{
                {{"event", "push.token"}, {"hex", "00a1ff"}},
                {{"event", "push.token"}, {"hex", "deadbeef0102"}},
                {{"event", "log"},
                 {"message",
                  "[Push] APNs registration failed: no valid \"aps-environment\" entitlement"}},
                {{"event", "log"},
                 {"message", "[Push] APNs registration failed: %@ %s %n $(id); done"}}}));
  // An odd length, non-hex digits and a 0x prefix each get one error line, and nothing reaches the
  // push client.
  for (const char* bad : {"abc", "zz", "0x12"})
    host.send({{"op", "push.token"}, {"hex", bad}});
  auto errors = host.sync();
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& error : errors)
    EXPECT_EQ(error["event"], "error");
}

TEST_F(HostAppEventsEndToEnd, TheMenuShowsCheckForUpdatesAfterAbout) {
  host.send({{"op", "menu.show"}});
  auto leaf = [](const std::string& title, const json& identifier) {
    return json{{"title", title},
                {"identifier", identifier},
                {"inline", false},
                {"children", json::array()}};
  };
  // Check for Updates sits between About and Quit in an untitled inline section with its own
  // identifier; its one leaf has a null identifier.
  json expected = {{{"title", "Tessavore"},
                    {"identifier", "com.apple.menu.application"},
                    {"inline", false},
                    {"children",
                     {leaf("About Tessavore", "com.apple.menu.about"),
                      {{"title", ""},
                       {"identifier", "io.tessavore.checkForUpdates"},
                       {"inline", true},
                       {"children", {leaf("Check for Updates\u2026", nullptr)}}},
                      leaf("Quit Tessavore", "com.apple.menu.quit")}}}};
  EXPECT_EQ(host.waitFor("menu")["items"], expected);
}

TEST_F(HostAppEventsEndToEnd, EachMenuCommandReachesTheScriptLayerOnceWithOrWithoutAListener) {
  const json event = {{"event", "script"},
                      {"module", "TVAppUpdate"},
                      {"name", "TVCheckForUpdatesRequested"},
                      {"body", nullptr}};
  // With no listener the selection still reaches the script layer as exactly one event.
  host.send({{"op", "menu.select"}, {"title", "Check for Updates\u2026"}});
  EXPECT_EQ(host.sync(), std::vector<json>{event});
  host.send({{"op", "call"},
             {"id", 1},
             {"module", "TVAppUpdate"},
             {"method", "addListener"},
             {"args", {"TVCheckForUpdatesRequested"}}});
  host.send({{"op", "menu.select"}, {"title", "Check for Updates\u2026"}});
  host.send({{"op", "menu.select"}, {"title", "Check for Updates\u2026"}});
  // addListener returns first; after it each selection still gives a single event, so a listener
  // does not double them.
  EXPECT_EQ(host.sync(), (std::vector<json>{
                             {{"event", "return"}, {"id", 1}, {"value", nullptr}}, event, event}));
  // Three full stops are not the ellipsis character: no such item.
  host.send({{"op", "menu.select"}, {"title", "Check for Updates..."}});
  auto lines = host.sync();
  // An unknown title gets one error line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "error");
}
