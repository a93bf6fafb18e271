// The fast reader of common lines against the general one: where it reads a line at all, it
// must give the same value and id text; where the general path has something to refuse or a
// form only it keeps exactly, it must step aside.
#include "console/CommonLine.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

void expectSameAsGeneral(const std::string& line) {
  SCOPED_TRACE(line);
  auto common = parseCommonLine(line);
  ASSERT_TRUE(common.has_value());
  auto general = parseAnyLine(line);
  EXPECT_EQ(common->value.dump(), general.value.dump());
  EXPECT_EQ(common->idText, general.idText);
}

TEST(CommonLine, ReadsWhatTheGeneralParserReadsTheSame) {
  const std::string lines[] = {
      R"({"op":"call","id":7,"module":"PlatformModule","method":"getDistributionChannel"})",
      R"(  {"op" : "call" , "id" : "a b" ,"args":["{\"n\":1}", null, true, false]}  )",
      R"({"id":-0,"n":-0})",                 // an integer zero, both ways; the id kept as given
      R"({"id":1.50,"n":5e-324,"m":-0.0})",  // reals; the id's text kept
      // More digits than a double holds, rounded as the general parser rounds them.
      R"({"op":0.0000060084800000060082222222222222222222222222222222222222222222222248})",
      R"({"n":1.00000000000000011102230246251565404236316680908203125})",
      R"({"id":18446744073709551615,"n":-9223372036854775808})",    // the integer limits
      R"({"id":1,"id":2,"k":{"a":1,"a":[2]}})",                     // the last repeat wins
      R"({"\u0069d":"\ud83d\ude00","\u00e9":"\u00e9\n\t\"\\\/"})",  // escapes, keys included
      R"({"id":null,"o":{},"a":[],"d":[[[{"x":[1,2.5,"3"]}]]]})",
      "{\"op\":\"sync\"}",
      "\t{\"op\":\"sync\"}\r",
  };
  for (const auto& line : lines)
    expectSameAsGeneral(line);
}

TEST(CommonLine, NestingUpToTheLimitIsRead) {
  std::string line = "{\"op\":\"x\",\"v\":";
  line += std::string(maxNesting - 1, '[') + std::string(maxNesting - 1, ']') + "}";
  expectSameAsGeneral(line);
}

TEST(CommonLine, StepsAsideForWhatOnlyTheGeneralPathHandles) {
  std::string tooDeep =
      "{\"v\":" + std::string(maxNesting, '[') + std::string(maxNesting, ']') + "}";
  std::string tooLong = "{\"op\":\"x\",\"v\":\"" + std::string(70 * 1024, 'a') + "\"}";
  const std::string lines[] = {
      tooDeep,
      tooLong,
      R"({"op":"call","id":{"a":1}})",  // an id that is not a scalar
      R"({"op":"call","id":[1]})",
      R"({"id":18446744073709551616})",  // past every integer: a real to the parser
      R"({"id":-9223372036854775809})",
      R"({"id":1e400})",                 // past a double: only an id may be that
      R"({"op":"sync"} {"op":"sync"})",  // bytes after the object
      R"({"op":"sync"}})",
      std::string("{\"op\":\"sync\"}\0", 14),  // a NUL byte
      std::string("{\"op\":\"s\0\"}", 11),
      R"({"op":"sync",})",  // malformed, each differently
      R"({"op" "sync"})",
      R"({"op":tru})",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"s":"\ud800"})",
      R"({"s":"\x"})",
      "{\"s\":\"\xC1\x81\"}",  // an overlong UTF-8 form
      "{\"s\":\"a\tb\"}",      // a control character unescaped
      R"([{"op":"sync"}])",    // not an object
      R"("op")",
      "",
      "   ",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parseCommonLine(line).has_value());
  }
}

}  // namespace
}  // namespace console
