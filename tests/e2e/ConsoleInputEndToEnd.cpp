#include <gtest/gtest.h>

#include "HostProcess.h"

using nlohmann::json;

namespace {

std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  result.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    result += text;
  return result;
}

// An array nested `levels` deep, as JSON text.
std::string deepArray(std::size_t levels) {
  return repeated("[", levels) + repeated("]", levels);
}

// An object nested `levels` deep, as JSON text.
std::string deepObject(std::size_t levels) {
  return repeated(R"({"a":)", levels - 1) + "{}" + repeated("}", levels - 1);
}

void expectStillAnswers(HostProcess& host) {
  host.send(
      {{"op", "call"}, {"id", 99}, {"module", "PlatformModule"}, {"method", "isMacCatalyst"}});
  EXPECT_EQ(host.waitFor("return"), json({{"event", "return"}, {"id", 99}, {"value", false}}));
}

}  // namespace

TEST(ConsoleInputEndToEnd, RefusesEveryDeeplyNestedFieldWithOneErrorLine) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  const std::string deep = deepArray(20000);
  const std::string deepDictionary = deepObject(20000);
  const std::string lines[] = {
      R"({"op":"call","id":1,"module":"Nope","method":"x","args":)" + deep + "}",
      R"({"op":"call","id":)" + deep + R"(,"module":"PlatformModule","method":"isMacCatalyst"})",
      R"({"op":"app.openURL","url":"tessavore://x","options":)" + deepDictionary + "}",
      R"({"op":"watch.request","via":"message","body":)" + deepDictionary + "}",
      R"({"op":"watch.set","message":{"reply":)" + deepDictionary + "}}",
      R"({"op":"watch.releaseMessages","outcome":{"reply":)" + deepDictionary + "}}",
  };
  for (const auto& line : lines)
    host.sendRaw(line);
  auto printed = host.sync();
  const json tooDeep = {{"event", "error"}, {"message", "nesting deeper than 256 levels"}};
  EXPECT_EQ(printed, std::vector<json>(std::size(lines), tooDeep));
  expectStillAnswers(host);
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(ConsoleInputEndToEnd, SurvivesLinesOf64MebibytesOfEveryShape) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  const std::size_t size = 64u << 20;
  const std::string call =
      R"({"op":"call","id":1,"module":"PlatformModule","method":"isMacCatalyst",)";
  struct Case {
    const char* shape;
    std::string line;
  };
  const Case cases[] = {
      {"deep arrays", deepArray(size / 2)},
      {"a wide array", call + R"("args":[)" + repeated("0,", size / 2) + "0]}"},
      {"a long string", call + R"("args":[")" + std::string(size, 'x') + R"("]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    host.sendRaw(c.line);
    auto printed = host.sync();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0]["event"], "error");
  }
  expectStillAnswers(host);
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(ConsoleInputEndToEnd, EchoesLargeAndOddIdsExactly) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  // Ids the driver's parser holds exactly; the console's unit tests take the others.
  for (std::string id : {"18446744073709551615", "9223372036854775808", "1.5", R"("seven")"}) {
    host.sendRaw(R"({"op":"call","id":)" + id +
                 R"(,"module":"PlatformModule","method":"isMacCatalyst"})");
    host.sendRaw(R"({"op":"call","id":)" + id + R"(,"module":"Nope","method":"x"})");
    auto printed = host.sync();
    ASSERT_EQ(printed.size(), 2u) << id;
    // Compared as text: a parsed number would hide what was lost.
    EXPECT_EQ(printed[0].dump(), R"({"event":"return","id":)" + id + R"(,"value":false})") << id;
  }
}

TEST(ConsoleInputEndToEnd, RefusesTextAfterANulByte) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  host.sendRaw(
      std::string(R"({"op":"call","id":1,"module":"PlatformModule","method":"isMacCatalyst"})") +
      '\0' + "garbage {{{");
  auto printed = host.sync();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["event"], "error");
  expectStillAnswers(host);
}

TEST(ConsoleInputEndToEnd, AnErrorNamesTheOpOfItsLine) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  host.sendRaw(R"({"op":"menu.select","title":"No such item"})");
  host.sendRaw(R"({"op":"call","id":"c1","module":"Nope","method":"x"})");
  auto printed = host.sync();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0]["op"], "menu.select");
  EXPECT_FALSE(printed[0].contains("id"));
  EXPECT_EQ(printed[1]["op"], "call");
  EXPECT_EQ(printed[1]["id"], "c1");
}
