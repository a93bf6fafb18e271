#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// The error line about a line that names `op` (and, for a call, `id`).
json errorAbout(const char* message, const char* op, std::optional<int> id = std::nullopt) {
  json line = {{"event", "error"}, {"message", message}, {"op", op}};
  if (id)
    line["id"] = *id;
  return line;
}

// A line of at most `size` bytes: `head`, as many `element`s as fit, then `tail`.
std::string lineOfElements(const std::string& head, std::string_view element,
                           const std::string& tail, std::size_t size) {
  auto text = head + repeated(std::string(element) + ",",
                              (size - head.size() - tail.size()) / (element.size() + 1));
  text.back() = ' ';  // the last comma
  return text + tail;
}

// The sanitizers' allocators hold freed memory back by design: peaks mean nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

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
  // Each names the op, and the call's id, read before the fault.
  const char* tooDeep = "nesting deeper than 256 levels";
  EXPECT_EQ(printed,
            (std::vector<json>{
                errorAbout(tooDeep, "call", 1), errorAbout(tooDeep, "call"),
                errorAbout(tooDeep, "app.openURL"), errorAbout(tooDeep, "watch.request"),
                errorAbout(tooDeep, "watch.set"), errorAbout(tooDeep, "watch.releaseMessages")}));
  expectStillAnswers(host);
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(ConsoleInputEndToEnd, ReadsPastLinesLongerThanFourMebibytesWithOneError) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  const std::size_t limit = 4u << 20;
  const std::string call =
      R"({"op":"call","id":1,"module":"PlatformModule","method":"isMacCatalyst",)";
  // Each shape as a line of exactly `size` bytes.
  struct Shape {
    const char* name;
    std::string (*line)(const std::string& call, std::size_t size);
    const char* atLimit;  // what a line at the limit gets
  };
  const Shape shapes[] = {
      {"deep arrays",
       [](const std::string&, std::size_t size) {
         auto line = deepArray(size / 2);
         line.resize(size, ' ');
         return line;
       },
       "nesting deeper than 256 levels"},
      {"a wide array",
       [](const std::string& call, std::size_t size) {
         auto line = call + R"("args":[)" + repeated("0,", (size - call.size() - 11) / 2) + "0]}";
         return line.insert(call.size(), std::string(size - line.size(), ' '));
       },
       "PlatformModule.isMacCatalyst takes 0 arguments, not 2097112"},
      {"a long string",
       [](const std::string& call, std::size_t size) {
         return call + R"("args":[")" + std::string(size - call.size() - 12, 'x') + R"("]})";
       },
       "PlatformModule.isMacCatalyst takes 0 arguments, not 1"},
  };
  const json tooLong = {{"event", "error"}, {"message", "line longer than 4194304 bytes (4 MiB)"}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (std::size_t size : {limit + 1, std::size_t{64} << 20}) {
      auto line = shape.line(call, size);
      ASSERT_EQ(line.size(), size);
      host.sendRaw(line);
      EXPECT_EQ(host.sync(), std::vector<json>{tooLong}) << size;
    }
    // At the limit, its line ending LF or CR LF.
    auto line = shape.line(call, limit);
    ASSERT_EQ(line.size(), limit);
    for (const char* ending : {"", "\r"}) {
      host.sendRaw(line + ending);
      auto printed = host.sync();
      ASSERT_EQ(printed.size(), 1u);
      EXPECT_EQ(printed[0]["message"], shape.atLimit);
    }
  }
  expectStillAnswers(host);
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(ConsoleInputEndToEnd, LargeLinesInARowPeakNoHigherThanTheFirst) {
  if (sanitized)
    GTEST_SKIP() << "peaks of a sanitized build";
  // 1 MiB lines of half a million numbers, or a quarter of a million one-element arrays: each
  // alone peaks at about 45 MiB, and one that took memory the line before it freed would show
  // at once. The host keeps nothing of these lines.
  const std::size_t size = 1u << 20;
  auto line = [&](const std::string& head, std::string_view element, const std::string& tail) {
    auto text = lineOfElements(head, element, tail, size);
    text.resize(size, ' ');
    return text;
  };
  const std::string echoed = R"({"op":"app.openURL","url":"tessavore://x","options":{"a":[)";
  const std::string refused =
      R"({"op":"call","id":1,"module":"PlatformModule","method":"isMacCatalyst","args":[)";
  struct Round {
    const char* name;
    std::vector<std::string> lines;
    std::size_t printed;  // lines the round prints
  };
  const Round rounds[] = {
      {"numbers, echoed", {line(echoed, "0", "]}}")}, 2},
      {"numbers, refused once read", {line(refused, "0", "]}")}, 1},
      {"numbers and small arrays taking turns",
       {line(echoed, "0", "]}}"), line(echoed, "[0]", "]}}"), line(echoed, "0", "]}}")},
       6},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
    HostProcess host({"--opener", "none"});
    host.sync();  // past the launch
    // Each line's answer is read before the next is sent: an echoed line fills the pipe.
    auto run = [&] {
      std::size_t printed = 0;
      for (const auto& text : round.lines) {
        host.sendRaw(text);
        printed += host.sync().size();
      }
      return printed;
    };
    ASSERT_EQ(run(), round.printed);
    const long afterOne = host.peakResidentKiB();
    for (int i = 0; i < 3; ++i)
      run();
    EXPECT_LE(host.peakResidentKiB(), afterOne + 4096) << "first round's peak: " << afterOne;
    EXPECT_EQ(host.exitStatus(), 0);
  }
}

TEST(ConsoleInputEndToEnd, WorstLinesOfEveryKindInTurnStayUnderTheDocumentedPeak) {
  if (sanitized)
    GTEST_SKIP() << "peaks of a sanitized build";
  // Lines at the limit: a million one-element arrays, whose small blocks stay with the reading
  // thread once freed, then two million numbers, whose large blocks would be carved out of
  // that space; each alone peaks at about 145 MiB, in turn they must not add up.
  const std::size_t limit = 4u << 20;
  const std::string head = R"({"op":"app.openURL","url":"tessavore://x","options":{"a":[)";
  const std::string lines[] = {lineOfElements(head, "[0]", "]}}", limit),
                               lineOfElements(head, "0", "]}}", limit)};
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  for (int round = 0; round < 2; ++round) {
    for (const auto& text : lines) {
      ASSERT_LE(text.size(), limit);
      host.sendRaw(text);
      ASSERT_EQ(host.sync().size(), 2u);
    }
  }
  EXPECT_LT(host.peakResidentKiB(), 180 * 1024);
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(ConsoleInputEndToEnd, ANumberOutOfRangeIsNamedAsSuch) {
  HostProcess host({"--opener", "none"});
  host.sync();  // past the launch
  host.sendRaw(R"({"op":"sync","x":1e400})");
  host.sendRaw(
      R"({"op":"call","id":1,"module":"PlatformModule","method":"isMacCatalyst","args":[1e400]})");
  auto printed = host.sync();
  // A script waiting for the call's id gets its answer.
  EXPECT_EQ(printed, (std::vector<json>{errorAbout("number out of range", "sync"),
                                        errorAbout("number out of range", "call", 1)}));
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
