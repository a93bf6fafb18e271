/*
 * Tests console::OutputLine, a builder that begins a JSON object line, with an event name when
 * given one, takes members through set and optionalText, and returns the text with a newline from
 * finish. A local toJson rebuilds each Value as an ordered Json, whose compact dump is the
 * expected text. The cases cover each kind of value, call ids of each kind, errors, absent
 * optionals, and the integer types a Value accepts.
 */
#include "console/OutputLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

using platform::Array;
using platform::Dictionary;
using platform::Value;
using namespace std::string_literals;

namespace {

using Json = nlohmann::ordered_json;

// The same value as the library holds it.
Json toJson(const Value& value) {
  // Visits the held alternative: the empty state becomes null, arrays and dictionaries convert
  // element by element, and every other alternative converts directly.
  return std::visit(
      [](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, Array>) {
          Json array = Json::array();
          for (const auto& element : held)
            array.push_back(toJson(element));
          return array;
        } else if constexpr (std::is_same_v<T, Dictionary>) {
          Json object = Json::object();
          // ordered_json keeps insertion order, so members follow the dictionary's iteration
          // order, as the written line must.
          for (const auto& [key, element] : held)
            object[key] = toJson(element);
          return object;
        } else {
          return held;
        }
      },
      value.storage());
}

// What the library dumps for a line: the form the console's lines keep.
std::string dumped(const Json& line) {
  // Compact, with non-ASCII bytes left as they are and invalid UTF-8 replaced rather than
  // throwing.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

TEST(OutputLineTest, WritesEveryValueAsTheLibraryDumpsIt) {
  struct Case {
    const char* name;
    Value value;
  };
  const Case cases[] = {
      {"none", Value()},
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"negative", -42},
      {"largest integer", std::numeric_limits<std::int64_t>::max()},
      {"smallest integer", std::numeric_limits<std::int64_t>::min()},
      {"whole real", 1.0},
      {"fraction", 0.1},
      {"large real", 1e300},
      {"real written whole by the library", 1e15},
      {"negative zero", -0.0},
      {"not a number", std::nan("")},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"plain text", "direct"},
      {"empty text", ""},
      {"quote and backslash", "a\"b\\c"},
      {"control characters", "tab\there\nnew\x01\x1f\b\f\r end"},
      {"JSON text", R"({"snapshot":{"n":1,"path":"C:\\x"}})"},
      {"escapes then UTF-8", "\"q\" caf\xc3\xa9"},
      {"NUL inside", "x\0y"s},
      // Plain runs are passed over eight bytes at a time: escapes on either side of a run's
      // edge, a long run, and other bytes far in.
      {"escapes at run edges", "1234567\"89abcdef\\0123456\x01\x7f\n"},
      {"long plain text", std::string(77, 'x')},
      {"UTF-8 after a long run", std::string(17, 'y') + "\xc3\xa9"},
      {"invalid byte after a long run", std::string(24, 'z') + "\xff"},
      {"delete character", "\x7f"},
      {"UTF-8", "caf\xc3\xa9 \xe2\x9c\x93"},
      {"invalid UTF-8", "bad \xff\xfe end"},
      {"truncated UTF-8", "cut \xe2\x9c"},
      {"array", Array{1, "two", Array{}, Dictionary{}, Value()}},
      {"dictionary", Dictionary{{"b", 2}, {"a", Array{true}}, {"q\"uote", "v"}, {"\xff", 1}}},
      {"nested", Dictionary{{"payload", Dictionary{{"snapshotJson", "{\"n\":1}"}}}}},
  };
  for (const auto& [name, value] : cases) {
    EXPECT_EQ(console::OutputLine("e").set("k", value).finish(),
              dumped(Json{{"event", "e"}, {"k", toJson(value)}}))
        << name;
  }
}

TEST(OutputLineTest, WritesIdsAndErrorsAsTheLibraryDumpsThem) {
  // A negative code and invalid UTF-8 in the message check that errors follow the same number and
  // replacement rules as values.
  const platform::Error error{"WCErrorDomain", -7001, "Gone \xff"};
  // CallId holding uint64 max, int64 min, a real and a string each comes out as its own JSON kind;
  // an absent error or text writes null.
  auto line = console::OutputLine("reject")
                  .set("a", platform::CallId(std::numeric_limits<std::uint64_t>::max()))
                  .set("b", platform::CallId(std::numeric_limits<std::int64_t>::min()))
                  .set("c", platform::CallId(1e15))
                  .set("d", platform::CallId("\xe2\x9c\x93\n"s))
                  .set("e", std::optional(error))
                  .set("f", std::optional<platform::Error>())
                  .optionalText("g", std::optional<std::string>())
                  .finish();
  EXPECT_EQ(line,
            dumped(Json{
                {"event", "reject"},
                {"a", std::numeric_limits<std::uint64_t>::max()},
                {"b", std::numeric_limits<std::int64_t>::min()},
                {"c", 1e15},
                {"d", "\xe2\x9c\x93\n"},
                {"e", Json{{"domain", "WCErrorDomain"}, {"code", -7001}, {"message", "Gone \xff"}}},
                {"f", nullptr},
                {"g", nullptr}}));
}

// An integer type whose values do not all fit a value's signed 64 bits cannot make one: none is
// written as a negative number by a silent conversion.
static_assert(!std::is_constructible_v<Value, std::uint64_t>);
// Checked on their own because these may be types distinct from std::uint64_t on a given platform.
static_assert(!std::is_constructible_v<Value, std::size_t>);
static_assert(!std::is_constructible_v<Value, unsigned long long>);

TEST(OutputLineTest, WritesEveryIntegerTypeAValueTakesAsTheSameNumber) {
  // The line has no event, so the output is the one member alone.
  auto written = [](Value value) { return console::OutputLine().set("v", value).finish(); };
  // uint32 max, 4294967295, fits in signed 64 bits and is written unchanged, as is uint16 max,
  // 65535.
  EXPECT_EQ(written(std::numeric_limits<std::uint32_t>::max()), "{\"v\":4294967295}\n");
  EXPECT_EQ(written(std::numeric_limits<std::int64_t>::min()), "{\"v\":-9223372036854775808}\n");
  EXPECT_EQ(written(std::numeric_limits<std::uint16_t>::max()), "{\"v\":65535}\n");
}
