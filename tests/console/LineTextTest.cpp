/*
 * Tests console::LineText, which builds one output line as a JSON object that starts with an event
 * member and ends in a newline. It also tests console::Console, whose return, resolve, reject,
 * script-event and report methods each write one such line to a stream. Each expected line is the
 * equivalent Json dumped compactly with invalid UTF-8 replaced, so the writer must match the
 * library's output byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "console/Console.h"
#include "console/LineText.h"

using console::Json;
using platform::Array;
using platform::Dictionary;
using platform::Value;
using namespace std::string_literals;

namespace {

// What dumping the equivalent object gives: the form the console's lines must keep.
std::string dumped(const Json& line) {
  // Indent -1 gives the compact form, false leaves non-ASCII bytes unescaped, and replace
  // substitutes invalid UTF-8 instead of throwing.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

TEST(LineTextTest, WritesEveryValueAsTheLibraryDumpsIt) {
  // Non-finite reals, NUL bytes, control characters and invalid or truncated UTF-8 must all come
  // out exactly as the dump writes them.
  const std::vector<std::pair<const char*, Value>> cases = {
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
    // Each value goes under key "k" on a line for event "e" and is compared with the dump of the
    // same two members in the same order.
    EXPECT_EQ(console::LineText("e").field("k", value).finish(),
              dumped(Json{{"event", "e"}, {"k", console::toJson(value)}}))
        << name;
  }
}

TEST(LineTextTest, ConsoleLinesKeepTheirForm) {
  std::ostringstream out;
  console::Console console(out);
  // A string id is the exact JSON text of the id as the line gave it.
  const Value id = "\"call-1\"";
  const Dictionary body{{"deepLink", "tessavore://x"}};
  const platform::Error error{"WCErrorDomain", 7001, "Gone \xff"};
  console.returned(7, "direct");
  console.resolved(id, Dictionary{{"path", "/tmp/a b"}});
  // A reject writes code, message and error in that order, each as null when absent.
  console.rejected(8, "E_X", std::nullopt, error);
  console.rejected(9, std::nullopt, "No watch", std::nullopt);
  console.event("Bridge", "openDeepLinkRequested", body);
  console.event("Bridge", "refreshRequested", std::nullopt);
  console.report("watch.context", {{"payload", body}, {"failed", true}});
  // A repeated key, or one named "event", replaces the earlier value where it stood.
  console.report("odd", {{"a", 1}, {"b", 2}, {"a", 3}});
  console.report("odd", {{"event", "renamed"}, {"x", Value()}});
  // A report with no members writes the event member alone.
  console.report("synced", {});

  std::string expected;
  // An integer id is written as a JSON number.
  expected += dumped({{"event", "return"}, {"id", 7}, {"value", "direct"}});
  expected += dumped({{"event", "resolve"}, {"id", "call-1"}, {"value", {{"path", "/tmp/a b"}}}});
  expected += dumped({{"event", "reject"},
                      {"id", 8},
                      {"code", "E_X"},
                      {"message", nullptr},
                      {"error", console::toJson(std::optional(error))}});
  expected += dumped({{"event", "reject"},
                      {"id", 9},
                      {"code", nullptr},
                      {"message", "No watch"},
                      {"error", nullptr}});
  expected += dumped({{"event", "script"},
                      {"module", "Bridge"},
                      {"name", "openDeepLinkRequested"},
                      {"body", {{"deepLink", "tessavore://x"}}}});
  expected += dumped(
      {{"event", "script"}, {"module", "Bridge"}, {"name", "refreshRequested"}, {"body", nullptr}});
  expected += dumped(
      {{"event", "watch.context"}, {"payload", {{"deepLink", "tessavore://x"}}}, {"failed", true}});
  expected += dumped({{"event", "odd"}, {"a", 3}, {"b", 2}});
  expected += dumped({{"event", "renamed"}, {"x", nullptr}});
  expected += dumped({{"event", "synced"}});
  EXPECT_EQ(out.str(), expected);
}
