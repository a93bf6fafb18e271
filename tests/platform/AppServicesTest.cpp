/*
 * Checks that the app services configure their default app only once, and that the push client
 * keeps its latest device token and reports each token it receives as hex.
 */
#include "platform/linux/appservices/AppServices.h"
#include "platform/linux/appservices/PushMessaging.h"

#include <gtest/gtest.h>

#include "tests/support/PlatformFakes.h"

TEST(AppServicesTest, TheDefaultAppIsConfiguredOnce) {
  InstalledFakes fakes;
  auto reporter = fakes.install<standin::Reporter>(std::make_shared<RecordingReporter>());
  standin::AppServices services;
  EXPECT_EQ(services.defaultApp(), nullptr);
  services.configure();
  auto app = services.defaultApp();
  // A second configure() keeps the same app and reports nothing more.
  services.configure();
  EXPECT_NE(app, nullptr);
  EXPECT_EQ(services.defaultApp(), app);
  EXPECT_EQ(reporter->of("appServices.configured").size(), 1u);
}

TEST(AppServicesTest, EachDeviceTokenIsKeptAndReportedInHex) {
  InstalledFakes fakes;
  auto reporter = fakes.install<standin::Reporter>(std::make_shared<RecordingReporter>());
  standin::PushMessaging client;
  EXPECT_EQ(client.deviceToken(), std::nullopt);
  client.setDeviceToken({0x00, 0xab, 0x10, 0xff});
  // The empty token replaces the first one, leaving an empty Data rather than none. The bytes 00
  // ab 10 ff report as "00ab10ff", and the empty token as "".
  client.setDeviceToken({});
  EXPECT_EQ(client.deviceToken(), platform::Data{});
  auto tokens = reporter->of("push.token");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].field("hex"), platform::Value("00ab10ff"));
  EXPECT_EQ(tokens[1].field("hex"), platform::Value(""));
}
