/*
 * Drives the console's call op against PlatformModule and checks how the console answers bad lines
 * and the quit op.
 */
#include <gtest/gtest.h>

#include "HostProcess.h"

using nlohmann::json;

TEST(PlatformModuleEndToEnd, AnswersTheTwoPlatformQuestions) {
  HostProcess host;
  host.send({{"op", "call"},
             {"id", 1},
             {"module", "PlatformModule"},
             {"method", "getDistributionChannel"}});
  // waitFor skips the launch lines that are printed before the answer.
  EXPECT_EQ(host.waitFor("return"), json({{"event", "return"}, {"id", 1}, {"value", "direct"}}));
  host.send({{"op", "call"}, {"id", 2}, {"module", "PlatformModule"}, {"method", "isMacCatalyst"}});
  EXPECT_EQ(host.waitFor("return"), json({{"event", "return"}, {"id", 2}, {"value", false}}));
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(ConsoleEndToEnd, AnswersEachBadLineWithOneErrorAndGoesOn) {
  HostProcess host;
  const std::vector<std::string> badLines = {
      "{not json",
      "[1,2]",
      R"({"op":"noSuchOp"})",
      R"({"op":"call","id":7,"module":"NoSuchModule","method":"x"})",
      R"({"op":"call","id":8,"module":"PlatformModule","method":"noSuchMethod"})",
      R"({"op":"call","id":9,"module":"PlatformModule","method":"isMacCatalyst","args":[1]})",
      R"({"op":"call","id":10,"module":"PlatformModule","method":"isMacCatalyst","args":5})",
  };
  // Sent raw so the malformed texts reach the host unchanged.
  for (const auto& line : badLines)
    host.sendRaw(line);
  auto lines = host.sync();
  std::vector<json> errors;
  // Other lines, such as those printed at launch, are filtered out.
  for (const auto& line : lines)
    if (line["event"] == "error")
      errors.push_back(line);
  ASSERT_EQ(errors.size(), badLines.size());
  // An error keeps the id of the call it rejects. The fourth bad line is the unknown module with
  // id 7, and the seventh has a non-array args with id 10.
  EXPECT_EQ(errors[3]["id"], 7);
  EXPECT_EQ(errors[6]["id"], 10);
  // The host still answers calls after the bad lines.
  host.send({{"op", "call"},
             {"id", 11},
             {"module", "PlatformModule"},
             {"method", "getDistributionChannel"}});
  EXPECT_EQ(host.waitFor("return")["value"], "direct");
}

TEST(ConsoleEndToEnd, QuitEndsTheProcessWithStatusZero) {
  HostProcess host;
  host.send({{"op", "quit"}});
  EXPECT_EQ(host.exitStatus(), 0);
}
