/*
 * Tests readInputLine, which parses one console line as JSON and takes the top-level "op" string
 * and "id" out of the value, returning them beside the rest of the value and any refusal message.
 * The cases fix which ids are kept exactly (signed and unsigned 64-bit integers, reals, strings)
 * and which are refused with idFault while the rest still reads. They also show that the last
 * top-level op and id win, how numbers and repeated keys land in the value, the refusal messages,
 * and which op and id survive a line that fails partway.
 */
#include "console/InputLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using console::readInputLine;
using platform::Array;
using platform::CallId;
using platform::Dictionary;
using platform::Value;
using namespace std::string_literals;

namespace {

// Gives levels opening brackets then as many closing, so nested(3) is "[[[]]]", three arrays deep.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

// What reading the line refuses it with, or "" when it reads.
std::string refusal(const std::string& line) {
  // value_or("") makes an accepted line compare equal to the empty string.
  return readInputLine(line).failure.value_or("");
}

}  // namespace

TEST(InputLineTest, TakesAnIdOfEachKindOutOfTheLineAsItsExactValue) {
  // "-0" reads as the integer 0, one past the int64 maximum is held as uint64, and "-1e-400"
  // underflows to negative zero rather than being refused like 1e400.
  const std::pair<std::string, CallId> cases[] = {
      {"7", std::int64_t{7}},
      {"-0", std::int64_t{0}},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::uint64_t{9223372036854775808u}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"1.5", 1.5},
      {"1E2", 100.0},
      {"-1e-400", -0.0},
      {R"("call-1")", "call-1"s},
      {R"("\u00e9\"")", "\xc3\xa9\""s},
  };
  for (const auto& [text, id] : cases) {
    // The id sits between op and a member n, so each case also checks that op and id leave the
    // value and only n stays.
    auto line = readInputLine(R"({"op":"call","id":)" + text + R"(,"n":1})");
    ASSERT_TRUE(line.id) << text;
    EXPECT_EQ(*line.id, id) << text;
    EXPECT_FALSE(line.idFault) << text;
    EXPECT_EQ(line.op, "call") << text;
    EXPECT_EQ(line.value, Value(Dictionary{{"n", 1}})) << text;
  }
}

TEST(InputLineTest, RefusesAnIdThatIsNeitherATextNorANumberItCanEcho) {
  // 18446744073709551616 is one past uint64 max and -9223372036854775809 one below int64 min; such
  // integers are refused rather than read as reals, though "1E2" is accepted.
  const char* cases[] = {
      "true",
      "false",
      "null",
      R"({"a":1})",
      "[1]",
      "[]",
      "18446744073709551616",
      "-9223372036854775809",
      "100000000000000000000000",
  };
  for (const char* text : cases) {
    auto line = readInputLine(R"({"op":"call","id":)" + std::string(text) + R"(,"n":[{}]})");
    EXPECT_FALSE(line.id) << text;
    EXPECT_TRUE(line.idFault) << text;
    // The rest of the line is read all the same.
    EXPECT_EQ(line.value, Value(Dictionary{{"n", Array{Dictionary{}}}})) << text;
  }
}

TEST(InputLineTest, TheLastTopLevelIdCountsAndNestedIdsAreOrdinaryMembers) {
  auto last = readInputLine(R"({"id":true,"\u0069d":2,"a":{"id":3}})");
  EXPECT_EQ(last.id, CallId(std::int64_t{2}));
  EXPECT_FALSE(last.idFault);
  EXPECT_EQ(last.value, Value(Dictionary{{"a", Dictionary{{"id", 3}}}}));

  // The last id is an array, so it is refused even though an earlier id was valid.
  auto refused = readInputLine(R"({"id":2,"id":[1]})");
  EXPECT_FALSE(refused.id);
  EXPECT_TRUE(refused.idFault);
}

TEST(InputLineTest, ReadsValuesAsTheScriptLayerHoldsThem) {
  // A UTF-8 byte order mark and spaces around the object are accepted.
  auto line = readInputLine(
      "\xEF\xBB\xBF"
      R"( {"a":[1,-2,1.5,18446744073709551615,1e20,true,null,"x"],"b":{"k":1,"k":2}} )");
  // 18446744073709551615 is beyond int64, so in the value it becomes a real; the repeated key k
  // keeps its last value, 2.
  EXPECT_EQ(line.value,
            Value(Dictionary{
                {"a", Array{1, -2, 1.5, 18446744073709551615.0, 1e20, true, Value(), "x"}},
                {"b", Dictionary{{"k", 2}}},
            }));
  // The outer bracket plus nested(254) makes 255 levels, within the limit, holding one element.
  EXPECT_EQ(readInputLine("[" + nested(254) + "]").value.as<Array>()->size(), 1u);
}

TEST(InputLineTest, RefusesWhatIsNotOneValueWithAMessageSayingWhy) {
  // A NUL inside a string is malformed, but after a complete value it counts as trailing bytes,
  // and the message names the top-level value's kind; nested(256) inside an object makes 257
  // levels.
  const std::pair<std::string, std::string> cases[] = {
      {"{not json", "malformed JSON line"},
      {R"({"a":"x)", "malformed JSON line"},
      {R"({"a":"x)"s + '\0' + R"("})", "malformed JSON line"},
      {R"({"a":1} x)", "trailing bytes after the object"},
      {"1x", "trailing bytes after the number"},
      {"[1] x", "trailing bytes after the array"},
      {R"("a" "b")", "trailing bytes after the string"},
      {"true 1", "trailing bytes after true"},
      {"null,", "trailing bytes after null"},
      {"[1]"s + '\0', "trailing bytes after the array"},
      {R"({"a":1}{})", "trailing bytes after the object"},
      {R"({"a":1})"s + '\0', "trailing bytes after the object"},
      {R"({"a":1})"s + '\0' + "garbage {{{", "trailing bytes after the object"},
      {R"({"op":"sync","x":1e400})", "number out of range"},
      {R"({"args":[-1e400]})", "number out of range"},
      {R"({"id":1e400})", "number out of range"},
      {nested(257), "nesting deeper than 256 levels"},
      {R"({"a":)" + nested(256) + "}", "nesting deeper than 256 levels"},
      {nested(300000), "nesting deeper than 256 levels"},
  };
  for (const auto& [line, message] : cases)
    EXPECT_EQ(refusal(line), message) << line.substr(0, 60);
  // Exactly 256 levels is accepted, so the limit is inclusive.
  EXPECT_EQ(refusal(nested(256)), "");
}

TEST(InputLineTest, TheLastTopLevelStringOpCountsAndNeverJoinsTheValue) {
  // A last op that is not a string leaves op empty without failing the line; an op inside an
  // object or under a top-level array is an ordinary member.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"op":"sync"})", "sync"},
      {R"({"op":"sync","op":"quit"})", "quit"},
      {R"({"\u006fp":"sync"})", "sync"},
      {R"({"op":"sync","op":5})", std::nullopt},
      {R"({"op":{"op":"sync"}})", std::nullopt},
      {R"({"op":["sync"]})", std::nullopt},
      {R"({"op":null})", std::nullopt},
      {R"({"a":{"op":"sync"}})", std::nullopt},
      {R"([{"op":"sync"}])", std::nullopt},
  };
  for (const auto& [text, op] : cases) {
    auto line = readInputLine(text);
    EXPECT_EQ(line.op, op) << text;
    EXPECT_FALSE(line.failure) << text;
    // Whatever the op held, a top-level op key never stays in the value.
    if (auto* members = line.value.as<Dictionary>()) {
      EXPECT_FALSE(members->contains("op")) << text;
    }
  }
}

TEST(InputLineTest, ALineThatFailsKeepsTheOpAndIdReadBeforeTheFault) {
  struct Case {
    std::string line;
    std::optional<std::string> op;
    std::optional<CallId> id;
  };
  // An op or id counts only when read before the fault: a later op or id that overflows or is cut
  // off clears the earlier good one, while trailing bytes or deep nesting after both keep them.
  const Case cases[] = {
      {R"({"op":"call","id":7,"args":[1e400]})", "call", std::int64_t{7}},
      {R"({"op":"call","id":"a","m":1} x)", "call", "a"s},
      {R"({"op":"call","id":7})"s + '\0', "call", std::int64_t{7}},
      {R"({"op":"call","id":7,"a":)" + nested(300), "call", std::int64_t{7}},
      {R"({"op":"call","args":[1e400],"id":7})", "call", std::nullopt},
      {R"({"id":7,"args":[1e400],"op":"call"})", std::nullopt, std::int64_t{7}},
      {R"({"op":"call","id":7,"id":1e400})", "call", std::nullopt},
      {R"({"op":"call","id":7,"op":1e400})", std::nullopt, std::int64_t{7}},
      {R"({"op":"call","id":7,"op":"ca)", std::nullopt, std::int64_t{7}},
      {R"({"op":"call","id":[1e400]})", "call", std::nullopt},
      {"{not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto line = readInputLine(c.line);
    EXPECT_TRUE(line.failure) << c.line;
    EXPECT_EQ(line.op, c.op) << c.line;
    EXPECT_EQ(line.id, c.id) << c.line;
  }
}
