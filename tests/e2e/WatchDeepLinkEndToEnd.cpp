#include <gtest/gtest.h>

#include "HostProcess.h"

using nlohmann::json;

namespace {

// A link the application handles itself goes out through the system's open and comes back
// through the scene delegate to the link router; a listener also hears of the request.
TEST(WatchDeepLinkEndToEnd, AnOwnLinkFromTheWatchComesBackToTheLinkRouter) {
  HostProcess host;
  host.send({{"op", "watch.set"}, {"supported", true}, {"paired", true}});
  host.send({{"op", "call"},
             {"id", 1},
             {"module", "WearableBridgeModule"},
             {"method", "isWatchReachable"},
             {"args", json::array()}});
  host.send({{"op", "call"},
             {"id", 2},
             {"module", "WearableBridgeModule"},
             {"method", "addListener"},
             {"args", {"openDeepLinkRequested"}}});
  host.sync();

  const std::string link = "tessavore://session/42?tab=live";
  host.send({{"op", "watch.request"},
             {"via", "messageWithReply"},
             {"body", {{"action", "openDeepLink"}, {"deepLink", link}}}});
  auto lines = host.sync();

  auto has = [&](const json& wanted) {
    return std::count(lines.begin(), lines.end(), wanted) == 1;
  };
  EXPECT_TRUE(has({{"event", "script"},
                   {"module", "WearableBridgeModule"},
                   {"name", "openDeepLinkRequested"},
                   {"body", {{"deepLink", link}}}}));
  EXPECT_TRUE(has({{"event", "watch.reply"}, {"reply", {{"status", "ok"}}}}));
  auto routed = std::find_if(lines.begin(), lines.end(),
                             [](const json& line) { return line["event"] == "link.openURL"; });
  ASSERT_NE(routed, lines.end());
  EXPECT_EQ((*routed)["url"], link);
  EXPECT_EQ((*routed)["options"], json::object());
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const json& line) { return line["event"] == "open"; }));
}

// A link that does not parse is opened nowhere and raises no event; the watch still gets its
// answer.
TEST(WatchDeepLinkEndToEnd, AnUnparsableLinkOpensNothing) {
  HostProcess host;
  host.send({{"op", "watch.set"}, {"supported", true}});
  host.send({{"op", "call"},
             {"id", 1},
             {"module", "WearableBridgeModule"},
             {"method", "addListener"},
             {"args", {"openDeepLinkRequested"}}});
  host.send({{"op", "call"},
             {"id", 2},
             {"module", "WearableBridgeModule"},
             {"method", "isWatchReachable"},
             {"args", json::array()}});
  host.sync();
  host.send({{"op", "watch.request"},
             {"via", "messageWithReply"},
             {"body", {{"action", "openDeepLink"}, {"deepLink", "tessavore://x; touch /tmp/p"}}}});
  EXPECT_EQ(host.sync(),
            (std::vector<json>{{{"event", "watch.reply"}, {"reply", {{"status", "ok"}}}}}));
}

}  // namespace
