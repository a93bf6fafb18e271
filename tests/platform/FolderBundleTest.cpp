/*
 * Tests the folder-backed bundle. It reads Info.plist in both XML and binary property-list form
 * into platform values, and treats a missing or unparsable file as an empty dictionary. It returns
 * a file URL for a resource only when a regular file with that name and extension exists. The last
 * test reads the bundle the build assembles, using macro values for its folder and expected
 * versions.
 */
#include "platform/linux/foundation/FolderBundle.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempDir.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

const std::string infoXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleShortVersionString</key><string>2.3.4</string>
  <key>CFBundleVersion</key><string>217</string>
  <key>LSRequiresIPhoneOS</key><true/>
  <key>Count</key><integer>42</integer>
  <key>Ratio</key><real>0.5</real>
  <key>CFBundleURLTypes</key>
  <array><dict>
    <key>CFBundleURLSchemes</key><array><string>tessavore</string></array>
  </dict></array>
</dict>
</plist>
)";

// Converts the XML through libplist into the binary encoding, so both forms carry the same keys
// and values. The bytes are copied into the string before the buffer is released with std::free
// and the tree with plist_free.
std::string binaryFrom(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string binary(bytes, length);
  std::free(bytes);
  plist_free(root);
  return binary;
}

}  // namespace

TEST(FolderBundleTest, ReadsInfoPlistInXmlAndBinaryForms) {
  auto binary = binaryFrom(infoXml);
  // The binary encoding begins with the bplist marker. Checking it ensures the loop really
  // exercises two formats.
  ASSERT_EQ(binary.rfind("bplist", 0), 0u);
  for (const auto& bytes : {infoXml, binary}) {
    TempDir folder;
    writeFile(folder / "Info.plist", bytes);
    standin::FolderBundle bundle(folder.path());
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("2.3.4"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), Value("217"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("LSRequiresIPhoneOS"), Value(true));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Count"), Value(42));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Ratio"), Value(0.5));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleURLTypes"),
              Value(Array{Dictionary{{"CFBundleURLSchemes", Array{"tessavore"}}}}));
    // A key the dictionary lacks gives nullopt rather than an empty value.
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Missing"), std::nullopt);
  }
}

TEST(FolderBundleTest, AMissingOrUnreadableInfoPlistReadsAsEmpty) {
  // Null means no Info.plist is written at all. The other two entries write text that is not a
  // property list and an empty file, and all three must read as empty.
  for (const char* bytes : {static_cast<const char*>(nullptr), "not a property list", ""}) {
    TempDir folder;
    if (bytes)
      writeFile(folder / "Info.plist", bytes);
    standin::FolderBundle bundle(folder.path());
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), std::nullopt);
  }
  // Unclosed XML also parses to nullopt rather than a partial dictionary.
  EXPECT_EQ(standin::readPropertyList("<plist><dict>"), std::nullopt);
}

TEST(FolderBundleTest, AResourceIsAFileURLOnlyWhenTheFileExists) {
  TempDir folder;
  // The space in the folder name checks that the URL path keeps the raw space while the absolute
  // string percent-encodes it.
  auto bundleFolder = std::filesystem::path(folder.path()) / "Tessa vore.app";
  std::filesystem::create_directories(bundleFolder / "sub.jsbundle");
  writeFile(bundleFolder / "main.jsbundle", "x");
  writeFile(bundleFolder / "README", "x");
  standin::FolderBundle bundle(bundleFolder);

  auto url = bundle.urlForResource("main", "jsbundle");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->path(), (bundleFolder / "main.jsbundle").string());
  EXPECT_NE(url->absoluteString().find("Tessa%20vore.app/main.jsbundle"), std::string::npos);
  // An empty extension matches a file that has none. The checks that follow require the extension
  // to match, the file to exist, and the path to be a file rather than a folder.
  EXPECT_TRUE(bundle.urlForResource("README", ""));
  EXPECT_EQ(bundle.urlForResource("main", "js"), std::nullopt);
  EXPECT_EQ(bundle.urlForResource("other", "jsbundle"), std::nullopt);
  EXPECT_EQ(bundle.urlForResource("sub", "jsbundle"), std::nullopt);  // a folder
}

TEST(FolderBundleTest, TheBuildAssemblesTheApplicationBundle) {
  standin::FolderBundle bundle(BUILT_BUNDLE_DIR);
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"),
            Value(SHORT_VERSION_TEXT));
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), Value(BUILD_NUMBER_TEXT));
  auto types = bundle.objectForInfoDictionaryKey("CFBundleURLTypes");
  ASSERT_TRUE(types && types->as<Array>() && !types->as<Array>()->empty());
  const auto* first = types->as<Array>()->front().as<Dictionary>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->at("CFBundleURLSchemes"), Value(Array{"tessavore"}));
  EXPECT_TRUE(bundle.urlForResource("main", "jsbundle"));
}
