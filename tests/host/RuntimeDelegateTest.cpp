/*
 * Checks that both URL operations of the runtime delegate answer the bundle's main.jsbundle as a
 * file URL only when that entry is a regular file. Each round clears the entry, leaves it absent
 * or makes it a folder or a file, then installs a new folder bundle and makes a new delegate, so
 * nothing carries over between rounds.
 */
#include "host/RuntimeDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/foundation/FolderBundle.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/TempDir.h"

TEST(RuntimeDelegateTest, BothOperationsAnswerTheBundlesScriptFileOrNone) {
  TempDir folder;
  platform::ScriptBridge bridge;
  InstalledFakes fakes;
  auto bundleFolder = std::filesystem::path(folder.path()) / "My App.app";
  std::filesystem::create_directories(bundleFolder);

  enum class Content { file, none, folder };
  for (auto content : {Content::none, Content::folder, Content::file}) {
    // remove_all clears whatever the previous round left, whether a file or a folder.
    std::filesystem::remove_all(bundleFolder / "main.jsbundle");
    if (content == Content::file)
      writeFile(bundleFolder / "main.jsbundle", "// script\n");
    if (content == Content::folder)
      std::filesystem::create_directory(bundleFolder / "main.jsbundle");
    fakes.install<platform::Bundle>(std::make_shared<standin::FolderBundle>(bundleFolder));
    RuntimeDelegate delegate;
    if (content != Content::file) {
      EXPECT_EQ(delegate.bundleURL(), std::nullopt);
      EXPECT_EQ(delegate.sourceURLForBridge(bridge), std::nullopt);
      continue;
    }
    auto expected = platform::URL::fileURLWithPath((bundleFolder / "main.jsbundle").string());
    EXPECT_EQ(delegate.bundleURL(), expected);
    EXPECT_EQ(delegate.sourceURLForBridge(bridge), expected);
    // The path must come back unchanged, including the space in the bundle folder's name.
    EXPECT_EQ(delegate.bundleURL()->path(), (bundleFolder / "main.jsbundle").string());
  }
}
