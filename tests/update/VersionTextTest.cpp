/*
 * Table tests for update::fileNameVersion, which turns an optional version text into a part of a
 * file name, and update::parseBuildNumber, which turns text into a 64-bit build number or nothing.
 * Each case runs the input through the function and prints the input when the result differs.
 */
#include <gtest/gtest.h>

#include <limits>

#include "update/VersionText.h"

namespace {

TEST(FileNameVersionTest, KeepsOnlyAllowedCharactersOfTheText) {
  struct Case {
    std::optional<std::string> version;
    std::string expected;
  };
  // The kept characters are joined in their original order: "2.0 beta/3" gives "2.0beta3", and
  // "../../etc/x" keeps its dots but loses its slashes. When nothing is kept, as for an absent,
  // empty or all-separator text, the result is "update".
  const Case cases[] = {
      {std::nullopt, "update"},
      {"", "update"},
      {"update", "update"},
      {"/ \\", "update"},
      {"1.4.2", "1.4.2"},
      {"2.0 beta/3", "2.0beta3"},
      {"../../etc/x", "....etcx"},
      {"v_1-2", "v_1-2"},
      {"caf\xC3\xA9", "caf"},               // precomposed é: one scalar, dropped
      {"cafe\xCC\x81", "cafe"},             // e + combining acute: the e stays
      {"\xCE\x95\xCE\xBB", "update"},       // Greek only
      {"1\xF0\x9F\x98\x80.2", "1.2"},       // a four-byte scalar
      {"\xC1\x81", "update"},               // overlong "A": not an A
      {"\xE0\x80\xAE\xE0\x80\xAE/x", "x"},  // overlong dots: not dots
      {"\xED\xA0\x80"
       "1",
       "1"},  // an encoded surrogate
      {"\xE2"
       "A",
       "A"},  // a cut-off sequence before an A
      {"\x80\xBF"
       "2",
       "2"},  // stray continuation bytes
      {std::string("1\0"
                   "2",
                   3),
       "12"},  // NUL
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::fileNameVersion(c.version), c.expected)
        << (c.version ? *c.version : "(absent)");
}

TEST(ParseBuildNumberTest, AcceptsOneSignAndDigitsWithinRangeOnly) {
  // The int64 limits: one past either bound, such as 9223372036854775808, must give nullopt rather
  // than wrap around.
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // Exactly one leading + or - is allowed, then one or more ASCII digits, with leading zeros
  // ignored. A space anywhere, a separator, a second sign, a hex prefix, a trailing NUL or an
  // empty digit run rejects the whole text.
  const Case cases[] = {
      {"57", 57},
      {"+42", 42},
      {"0042", 42},
      {"-3", -3},
      {"-0", 0},
      {"-000", 0},
      {"9223372036854775807", max},
      {"-9223372036854775808", min},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"++1", std::nullopt},
      {"--1", std::nullopt},
      {"1.0", std::nullopt},
      {"1,0", std::nullopt},
      {"12 ", std::nullopt},
      {" 12", std::nullopt},
      {"12a", std::nullopt},
      {"0x1A", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::parseBuildNumber(c.text), c.expected) << "\"" << c.text << "\"";
}

}  // namespace
