/*
 * Checks platform::URL: parsing text as a URI reference, building file URLs whose paths are
 * percent-encoded and decoded back, and appending one path component.
 */
#include <gtest/gtest.h>

#include "platform/foundation.h"

using platform::URL;

namespace {

// Valid URI references parse, and absoluteString returns the text unchanged. The scheme keeps its
// case ("HTTP"), and relative references have none. Empty or space-only text, spaces, bad escapes
// such as %zz and an unclosed IPv6 bracket are refused.
TEST(URLTest, ParsesURIReferencesOnly) {
  struct Case {
    std::string text;
    bool parses;
    std::optional<std::string> scheme;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a.dmg", true, "https"},
      {"HTTP://example.com", true, "HTTP"},
      {"custom:opaque", true, "custom"},
      {"file:///tmp/x", true, "file"},
      {"downloads/x.dmg", true, std::nullopt},
      {"/absolute/path", true, std::nullopt},
      {"", false, std::nullopt},
      {" ", false, std::nullopt},
      {"http://exa mple.com/", false, std::nullopt},
      {"http://example.com/%zz", false, std::nullopt},
      {"http://[::1", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = URL::fromString(c.text);
    EXPECT_EQ(url.has_value(), c.parses) << c.text;
    if (url) {
      EXPECT_EQ(url->scheme(), c.scheme) << c.text;
      EXPECT_EQ(url->absoluteString(), c.text);
    }
  }
}

TEST(URLTest, FileURLsEncodeTheirPathAndDecodeItBack) {
  struct Case {
    std::string path;
    std::string absolute;
  };
  const std::vector<Case> cases = {
      {"/tmp/Downloads", "file:///tmp/Downloads"},
      {"/tmp/a b/c%d", "file:///tmp/a%20b/c%25d"},
      {"/home/zoë/Téléchargements", "file:///home/zo%C3%AB/T%C3%A9l%C3%A9chargements"},
      {"/q?#", "file:///q%3F%23"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    auto url = URL::fileURLWithPath(c.path);
    EXPECT_EQ(url.absoluteString(), c.absolute);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(URL::fromString(url.absoluteString()), url);
  }
}

TEST(URLTest, AppendsOnePathComponent) {
  auto folder = URL::fileURLWithPath("/tmp/dl");
  auto file = folder.appendingPathComponent("Tessavore-macos-2.0 beta.dmg");
  EXPECT_EQ(file.absoluteString(), "file:///tmp/dl/Tessavore-macos-2.0%20beta.dmg");
  EXPECT_EQ(file.path(), "/tmp/dl/Tessavore-macos-2.0 beta.dmg");
  EXPECT_EQ(URL::fileURLWithPath("/tmp/dl/").appendingPathComponent("x.dmg").path(),
            "/tmp/dl/x.dmg");
  EXPECT_EQ(URL::fileURLWithPath("/").appendingPathComponent("x.dmg").absoluteString(),
            "file:///x.dmg");
  EXPECT_EQ(URL::fromString("http://h/p%20q")->path(), "/p q");
}

}  // namespace
