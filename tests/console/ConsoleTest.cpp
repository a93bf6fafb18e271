/*
 * Runs the console on a string stream and checks the exact JSON lines it prints for each input
 * line. The fixture builds a script runtime holding only the echo module class, creates its
 * modules and registers the core ops on the console. `handle` clears the stream, feeds one line
 * and splits what was printed. The cases cover id echoing and refusal, the 256-level nesting
 * limit, trailing bytes, what each error names, thrown ops and the form of every kind of output
 * line.
 */
#include "console/Console.h"

#include <gtest/gtest.h>

#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "console/CoreOps.h"
#include "console/InputLine.h"
#include "tests/console/EchoModule.h"

namespace {

using namespace std::string_literals;

// Appends `text` `times` times; a count of zero gives an empty string, as `repeated("[", levels -
// 1)` does for a single level.
std::string repeated(std::string_view text, int times) {
  std::string result;
  result.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i)
    result += text;
  return result;
}

// Splices `id` in as raw JSON text, so a test can pass malformed or non-scalar ids; `rest` holds
// the remaining members without a leading comma. For example, `callLine("7", R"("method":"m")")`
// gives `{"op":"call","id":7,"method":"m"}`.
std::string callLine(const std::string& id, const std::string& rest) {
  return R"({"op":"call","id":)" + id + "," + rest + "}";
}

class ConsoleTest : public ::testing::Test {
 protected:
  // The runtime is built with the console and its class list, and its modules are created before
  // `registerCoreOps` receives that runtime.
  void SetUp() override {
    const platform::ModuleClass* classes[] = {&echoClass};
    runtime = std::make_unique<standin::ScriptRuntime>(console, classes);
    runtime->createModules();
    console::registerCoreOps(*console, *runtime);
  }

  // The lines the console prints while it handles one input line.
  std::vector<std::string> handle(std::string_view line) {
    // Each call sees only the output of its own line, because earlier output is dropped here.
    out.str("");
    // True means the console keeps running; only the quit test expects false.
    EXPECT_TRUE(console->handleLine(line));
    std::vector<std::string> lines;
    std::istringstream printed(out.str());
    // `getline` strips each newline, and a final newline leaves no empty last element.
    for (std::string text; std::getline(printed, text);)
      lines.push_back(text);
    return lines;
  }

  // `out` must be declared before `console`, because members are initialised in declaration order
  // and `console` is built from `out`.
  std::ostringstream out;
  std::shared_ptr<console::Console> console = std::make_shared<console::Console>(out);
  std::unique_ptr<standin::ScriptRuntime> runtime;
};

}  // namespace

// Each id must come back unchanged in value. A real stays a real: `1E2` is written as `100.0`, and
// `-1E-400` underflows to `-0.0`. An integer `-0` becomes `0`. Integers up to the unsigned 64-bit
// maximum stay integers, and an escaped `é` is written as raw UTF-8.
TEST_F(ConsoleTest, EchoesEveryIdAsTheSameValue) {
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"18446744073709551615", "18446744073709551615"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-1E-400", "-0.0"},
      {"-0", "0"},
      {"1.5", "1.5"},
      {"1.50", "1.5"},
      {"1E2", "100.0"},
      {"7", "7"},
      {R"("call-1")", R"("call-1")"},
      {R"("\u00e9\"\n")", "\"\xc3\xa9\\\"\\n\""},
  };
  for (const auto& [given, echoed] : ids) {
    SCOPED_TRACE(given);
    struct Case {
      std::string rest;
      std::string expected;
    };
    // One call per outcome (return, resolve, reject, unknown method, badly typed module), so every
    // path that answers a call is checked to carry the echoed id.
    const Case cases[] = {
        {R"("module":"EchoModule","method":"ping")",
         R"({"event":"return","id":)" + echoed + R"(,"value":null})"},
        {R"("module":"EchoModule","method":"echo","args":["x"])",
         R"({"event":"resolve","id":)" + echoed + R"(,"value":"x"})"},
        {R"("module":"EchoModule","method":"echo","args":[null])",
         R"({"event":"reject","id":)" + echoed +
             R"(,"code":"E_NO_TEXT","message":"No text","error":null})"},
        {R"("module":"EchoModule","method":"nope")",
         R"({"event":"error","message":"unknown method EchoModule.nope","op":"call","id":)" +
             echoed + "}"},
        {R"("module":7,"method":"ping")",
         R"({"event":"error","message":"\"module\" must be a string","op":"call","id":)" + echoed +
             "}"},
    };
    // Each call must print exactly one line.
    for (const auto& c : cases)
      EXPECT_EQ(handle(callLine(given, c.rest)), std::vector{c.expected}) << c.rest;
  }
}

// If these lines ran, `echo("x")` would print a resolve. A single error line without an `id`
// member therefore shows the call was never made. The integer one past the unsigned 64-bit maximum
// and `1e400` fail with different messages.
TEST_F(ConsoleTest, AnIdItCannotEchoIsOneErrorAndRunsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"true", R"("id" must be a string or a number)"},
      {"null", R"("id" must be a string or a number)"},
      {R"({"a":1})", R"("id" must be a string or a number)"},
      {"[1]", R"("id" must be a string or a number)"},
      {"18446744073709551616", R"("id" is an integer out of range)"},
      {"1e400", "number out of range"},
  };
  for (const auto& [id, message] : cases) {
    auto printed = handle(callLine(id, R"("module":"EchoModule","method":"echo","args":["x"])"));
    ASSERT_EQ(printed.size(), 1u) << id;
    auto line = nlohmann::json::parse(printed[0]);
    EXPECT_EQ(line["event"], "error") << id;
    EXPECT_EQ(line["message"], message) << id;
    EXPECT_FALSE(line.contains("id")) << id;
  }
  // Any line's id, not only a call's.
  EXPECT_EQ(
      handle(R"({"op":"sync","id":false})"),
      std::vector<std::string>{
          R"({"event":"error","message":"\"id\" must be a string or a number","op":"sync"})"});
}

TEST_F(ConsoleTest, TakesTheLastOfRepeatedIdsAndIdsSpelledWithEscapes) {
  EXPECT_EQ(handle(R"({"op":"call","id":1,"id" : 2 ,"module":"EchoModule","method":"ping"})"),
            std::vector<std::string>{R"({"event":"return","id":2,"value":null})"});
  EXPECT_EQ(handle(R"({"op":"call","\u0069d":3,"module":"EchoModule","method":"ping"})"),
            std::vector<std::string>{R"({"event":"return","id":3,"value":null})"});
}

// The expected error carries the op and the id only when both were read before the fault. In the
// third shape the id `[]` is refused, so no id appears even though the fault lies in `args`. A
// bare array has neither an op nor an id.
TEST_F(ConsoleTest, RefusesNestingDeeperThanTheLimitWithOneErrorAndRunsNothing) {
  // Each makes a line nested `levels` deep, the line's own object being level 1; its error
  // names what was read before the fault.
  struct Shape {
    const char* name;
    std::string (*line)(int levels);
    const char* tooDeep;
  };
  const Shape shapes[] = {
      {"args",
       [](int levels) {
         return callLine("1", R"("module":"EchoModule","method":"ping","args":)" +
                                  repeated("[", levels - 1) + repeated("]", levels - 1));
       },
       R"({"event":"error","message":"nesting deeper than 256 levels","op":"call","id":1})"},
      {"id",
       [](int levels) {
         return callLine(repeated("[", levels - 1) + repeated("]", levels - 1),
                         R"("module":"EchoModule","method":"ping")");
       },
       R"({"event":"error","message":"nesting deeper than 256 levels","op":"call"})"},
      {"a line after a refused id",
       [](int levels) {
         return callLine("[]", R"("module":"EchoModule","method":"ping","args":)" +
                                   repeated("[", levels - 1) + repeated("]", levels - 1));
       },
       R"({"event":"error","message":"nesting deeper than 256 levels","op":"call"})"},
      {"a field no op reads",
       [](int levels) {
         // `levels - 2` nested objects plus the final `{}` make `levels - 1` levels inside the
         // member. With the line's own object that totals `levels`.
         return callLine("1", R"("module":"EchoModule","method":"ping","extra":)" +
                                  repeated(R"({"a":)", levels - 2) + "{}" +
                                  repeated("}", levels - 2));
       },
       R"({"event":"error","message":"nesting deeper than 256 levels","op":"call","id":1})"},
      {"a bare array", [](int levels) { return repeated("[", levels) + repeated("]", levels); },
       R"({"event":"error","message":"nesting deeper than 256 levels"})"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // The limit plus one or two, then far deeper input, which must still yield the same single
    // line.
    for (int levels : {257, 258, 20000, 300000})
      EXPECT_EQ(handle(shape.line(levels)), std::vector<std::string>{shape.tooDeep}) << levels;
    // At exactly 256 levels any error must be about something else. For the args shape, `ping`
    // gets one argument, so an argument-count error is allowed here.
    for (auto line : handle(shape.line(256)))
      EXPECT_EQ(line.find("nesting"), std::string::npos) << line;
  }
  // Brackets inside a text, an escaped quote before them included, nest nothing.
  auto text = callLine(
      "1", R"("module":"EchoModule","method":"ping","extra":"\")" + repeated("[{", 1000) + R"(")");
  // The value is an escaped quote followed by 2000 bracket characters inside one string; none of
  // them counts as nesting.
  for (auto line : handle(text))
    EXPECT_EQ(line.find("nesting"), std::string::npos) << line;
}

TEST_F(ConsoleTest, AnswersBytesAfterTheObjectWithOneErrorAndRunsNothing) {
  const std::string call = callLine("1", R"("module":"EchoModule","method":"ping")");
  // Bytes after a complete object (a NUL, words, a second object) and a NUL inside a string must
  // each give one error.
  const std::string lines[] = {
      call + std::string(1, '\0') + "garbage {{{",
      call + std::string(1, '\0'),
      call + " garbage",
      call + "{}",
      std::string(R"({"op":"call","id":1,"module":"Echo)") + '\0' + R"(Module","method":"ping"})",
  };
  for (const auto& line : lines) {
    auto printed = handle(line);
    ASSERT_EQ(printed.size(), 1u) << line;
    EXPECT_EQ(nlohmann::json::parse(printed[0])["event"], "error") << printed[0];
  }
}

// The op is named once it is read as a string, and the id only for a call that has one.
TEST_F(ConsoleTest, AnErrorNamesTheOpOfItsLineAndTheIdOfItsCall) {
  const std::pair<std::string, std::string> cases[] = {
      {"{not json", R"({"event":"error","message":"malformed JSON line"})"},
      {R"({"op":5})",
       R"({"event":"error","message":"a line must be an object with a string \"op\""})"},
      {R"({"op":"noSuchOp","id":4})",
       R"({"event":"error","message":"unknown op noSuchOp","op":"noSuchOp"})"},
      {R"({"op":"call","module":"EchoModule","method":"ping"})",
       R"({"event":"error","message":"\"call\" needs an \"id\"","op":"call"})"},
      {R"({"op":"call","id":"a","module":"Nope","method":"x"})",
       R"({"event":"error","message":"unknown module Nope","op":"call","id":"a"})"},
      {R"({"op":"call","id":3,"module":"EchoModule","method":"ping","args":5})",
       R"({"event":"error","message":"\"args\" must be an array","op":"call","id":3})"},
      {R"({"op":"call","id":3,"module":"EchoModule","method":"ping","args":[1]})",
       R"({"event":"error","message":"EchoModule.ping takes 0 arguments, not 1","op":"call","id":3})"},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(handle(line), std::vector{expected}) << line;
}

TEST_F(ConsoleTest, ALineThatFailsWhileReadNamesTheOpAndIdReadBeforeTheFault) {
  // Errors found while the line is still being read name only what came before the fault. The id
  // placed after `args` is absent, while an id read before a truncated number is kept. A bare
  // number or array names its own kind in the trailing-bytes message.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"call","id":7,"module":"EchoModule","method":"ping","args":[1e400]})",
       R"({"event":"error","message":"number out of range","op":"call","id":7})"},
      {R"({"op":"call","id":7,"module":"EchoModule","method":"ping"} x)",
       R"({"event":"error","message":"trailing bytes after the object","op":"call","id":7})"},
      {R"({"op":"call","id":"a","module":"EchoModule","method":"ping"})"s + '\0',
       R"({"event":"error","message":"trailing bytes after the object","op":"call","id":"a"})"},
      {R"({"op":"call","module":"EchoModule","method":"ping","args":[1e400],"id":7})",
       R"({"event":"error","message":"number out of range","op":"call"})"},
      {R"({"id":7,"op":"call","module":"EchoModule","method":"ping","args":[1e40)",
       R"({"event":"error","message":"malformed JSON line","op":"call","id":7})"},
      // Only a call's error carries its id, as for a line read whole.
      {R"({"op":"sync","id":7,"x":1e400})",
       R"({"event":"error","message":"number out of range","op":"sync"})"},
      {R"({"op":"noSuchOp","id":7,"x":1e400})",
       R"({"event":"error","message":"number out of range","op":"noSuchOp"})"},
      {R"({"op":"quit","id":7} x)",
       R"({"event":"error","message":"trailing bytes after the object","op":"quit"})"},
      {"1x", R"({"event":"error","message":"trailing bytes after the number"})"},
      {"[1] x", R"({"event":"error","message":"trailing bytes after the array"})"},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(handle(line), std::vector{expected}) << line;
}

// The refused quit goes through `handle`, which expects true, so the console keeps running; only
// the valid quit returns false.
TEST_F(ConsoleTest, AQuitLineWithAnIdItCannotEchoIsRefusedAndQuitsNothing) {
  EXPECT_EQ(
      handle(R"({"op":"quit","id":true})"),
      std::vector<std::string>{
          R"({"event":"error","message":"\"id\" must be a string or a number","op":"quit"})"});
  EXPECT_FALSE(console->handleLine(R"({"op":"quit","id":1})"));
}

// A null `args` runs `ping` as if absent, while a null `module` or `op` fails the same type check
// as any other non-string.
TEST_F(ConsoleTest, ANullMemberIsTheSameAsAnAbsentOne) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"call","id":1,"module":"EchoModule","method":"ping","args":null})",
       R"({"event":"return","id":1,"value":null})"},
      {R"({"op":"call","id":1,"module":null,"method":"ping"})",
       R"({"event":"error","message":"\"module\" must be a string","op":"call","id":1})"},
      {R"({"op":null})",
       R"({"event":"error","message":"a line must be an object with a string \"op\""})"},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(handle(line), std::vector{expected}) << line;
}

// A standard exception, an allocation failure and a thrown non-exception `int` must each become a
// single error line that still names its op.
TEST_F(ConsoleTest, AnythingAnOpThrowsIsOneErrorLine) {
  console->addOp("broken", [](console::Line&) { throw std::runtime_error("broken"); });
  console->addOp("hungry", [](console::Line&) { throw std::bad_alloc(); });
  console->addOp("odd", [](console::Line&) { throw 42; });
  for (const char* op : {"broken", "hungry", "odd"}) {
    auto printed = handle(std::string(R"({"op":")") + op + R"("})");
    ASSERT_EQ(printed.size(), 1u) << op;
    auto line = nlohmann::json::parse(printed[0]);
    EXPECT_EQ(line["event"], "error");
    EXPECT_EQ(line["op"], op);
  }
}

TEST_F(ConsoleTest, AValueTooDeepToWriteIsOneErrorAboutItsCall) {
  // A default `Value` wrapped in 1000 arrays, far past what the writer accepts.
  platform::Value deep;
  for (int i = 0; i < 1000; ++i)
    deep = platform::Array{deep};
  out.str("");
  // The value is resolved directly, without an input line, so the refusal comes from writing, and
  // its error still names the call and id 5.
  console->resolved(platform::CallId(5), deep);
  EXPECT_EQ(out.str(),
            R"({"event":"error","message":"nesting deeper than 256 levels","op":"call","id":5})"
            "\n");
}

// `nested(n)` is `n` arrays deep. As the member `value` it starts at level 2, so `nested(255)`
// ends at level 256, which is the limit.
TEST_F(ConsoleTest, WritesAValueAsDeepAsALineItReads) {
  // A member's value is level 2: the deepest a line read can hand over is written, one level
  // more is not.
  auto nested = [](int levels) {
    platform::Value value = platform::Array{};
    for (int i = 1; i < levels; ++i)
      value = platform::Array{value};
    return value;
  };
  out.str("");
  console->resolved(platform::CallId(std::int64_t{5}), nested(255));
  auto written = out.str();
  EXPECT_EQ(written.find("error"), std::string::npos);
  // Drops the trailing newline so the written line can be read back as one input line.
  written.pop_back();
  EXPECT_FALSE(console::readInputLine(written).failure);
  out.str("");
  // Ends at level 257, so it must be refused exactly like a value read too deep.
  console->resolved(platform::CallId(std::int64_t{5}), nested(256));
  EXPECT_EQ(out.str(),
            R"({"event":"error","message":"nesting deeper than 256 levels","op":"call","id":5})"
            "\n");
}

// A bare console with no runtime or ops. Every writer method is checked byte for byte, including
// member order and nulls for absent options.
TEST(ConsoleLinesTest, KeepTheirForm) {
  std::ostringstream out;
  console::Console console(out);
  const platform::Dictionary body{{"deepLink", "tessavore://x"}};
  const platform::Error error{"WCErrorDomain", 7001, "Gone \xff"};
  console.returned(7, "direct");
  console.resolved(std::string("call-1"), platform::Dictionary{{"path", "/tmp/a b"}});
  // The unsigned 64-bit maximum must be written as an integer. A missing message becomes `null`,
  // while a present error is written as its own object.
  console.rejected(std::uint64_t{18446744073709551615u}, "E_X", std::nullopt, error);
  console.rejected(1.5, std::nullopt, "No watch", std::nullopt);
  console.event("Bridge", "openDeepLinkRequested", body);
  console.event("Bridge", "refreshRequested", std::nullopt);
  console.report("watch.context", {{"payload", body}, {"failed", true}});
  // A repeated key, or one named "event", replaces the earlier value where it stood.
  console.report("odd", {{"a", 1}, {"b", 2}, {"a", 3}});
  // A key named `"event"` replaces the event name itself, here giving `"renamed"`.
  console.report("odd", {{"event", "renamed"}, {"x", platform::Value()}});
  // An empty report prints just its event name.
  console.report("synced", {});
  EXPECT_EQ(out.str(),
            R"({"event":"return","id":7,"value":"direct"}
{"event":"resolve","id":"call-1","value":{"path":"/tmp/a b"}}
{"event":"reject","id":18446744073709551615,"code":"E_X","message":null,"error":{"domain":"WCErrorDomain","code":7001,"message":"Gone )"
            "\xEF\xBF\xBD"  // the replacement character for the invalid byte
            R"("}}
{"event":"reject","id":1.5,"code":null,"message":"No watch","error":null}
{"event":"script","module":"Bridge","name":"openDeepLinkRequested","body":{"deepLink":"tessavore://x"}}
{"event":"script","module":"Bridge","name":"refreshRequested","body":null}
{"event":"watch.context","payload":{"deepLink":"tessavore://x"},"failed":true}
{"event":"odd","a":3,"b":2}
{"event":"renamed","x":null}
{"event":"synced"}
)");
}
