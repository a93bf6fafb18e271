/*
 * Tests the Linux file manager. It finds the Downloads folder from an injected environment and the
 * user-dirs.dirs files, and reports remove, move and copy failures as platform errors naming the
 * files involved. A copy must appear under its target name only when complete, leave nothing
 * behind when a write fails or the copy is stopped, and retry short writes. An injected write
 * function sees every chunk, so failures can be placed at chosen points.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/linux/filemanager/LinuxFileManager.h"
#include "tests/support/TempDir.h"

using platform::URL;

namespace {

standin::LinuxFileManager withEnvironment(std::map<std::string, std::string> variables) {
  // The file manager reads variables through this lookup, and any name missing from the map reads
  // as unset.
  return standin::LinuxFileManager([variables](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  });
}

TEST(LinuxFileManagerTest, FindsTheDownloadsFolderTheWayTheDesktopDoes) {
  TempDir home;
  TempDir config;
  std::filesystem::create_directory(home / ".config");
  // Each case sets the environment and, optionally, the contents of the two user-dirs files. An
  // empty expected value means no URL at all.
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::string> homeUserDirs{};    // ~/.config/user-dirs.dirs
    std::optional<std::string> configUserDirs{};  // $XDG_CONFIG_HOME/user-dirs.dirs
    std::optional<std::string> expected{};
  };
  // Rows cover, in order: the environment variable winning over the file; $HOME expanded in the
  // file; an absolute path in the file; the XDG_CONFIG_HOME file winning over ~/.config; no
  // download entry and no file, both falling back to $HOME/Downloads; the config file alone,
  // absolute or needing an unset HOME; then empty, unset or relative HOME giving nothing unless
  // the path needs no HOME.
  const std::vector<Case> cases = {
      {.environment = {{"HOME", home.path()}, {"XDG_DOWNLOAD_DIR", "/data/dl"}},
       .homeUserDirs = "XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"\n",
       .expected = "/data/dl"},
      {.environment = {{"HOME", home.path()}},
       .homeUserDirs = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       .expected = home / "Téléchargements"},
      {.environment = {{"HOME", home.path()}},
       .homeUserDirs = "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n",
       .expected = "/srv/downloads"},
      {.environment = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", config.path()}},
       .homeUserDirs = "XDG_DOWNLOAD_DIR=\"$HOME/FromHome\"\n",
       .configUserDirs = "XDG_DOWNLOAD_DIR=\"$HOME/FromConfig\"\n",
       .expected = home / "FromConfig"},
      {.environment = {{"HOME", home.path()}},
       .homeUserDirs = "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       .expected = home / "Downloads"},
      {.environment = {{"HOME", home.path()}}, .expected = home / "Downloads"},
      {.environment = {{"XDG_CONFIG_HOME", config.path()}},
       .configUserDirs = "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n",
       .expected = "/srv/dl"},
      {.environment = {{"XDG_CONFIG_HOME", config.path()}},
       .configUserDirs = "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"},
      {.environment = {}},
      {.environment = {{"HOME", ""}}},
      // A relative HOME is ignored, as a relative XDG_DOWNLOAD_DIR is.
      {.environment = {{"HOME", "relhome"}}},
      {.environment = {{"HOME", "relhome"}, {"XDG_DOWNLOAD_DIR", "relhome/dl"}}},
      {.environment = {{"HOME", "relhome"}, {"XDG_CONFIG_HOME", config.path()}},
       .configUserDirs = "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"},
      {.environment = {{"HOME", "relhome"}, {"XDG_CONFIG_HOME", config.path()}},
       .configUserDirs = "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n",
       .expected = "/srv/dl"},
  };
  int row = 0;
  for (const auto& c : cases) {
    ++row;
    // Both files are removed before each row so a file from an earlier row never carries into the
    // next.
    std::filesystem::remove(home / ".config/user-dirs.dirs");
    std::filesystem::remove(config / "user-dirs.dirs");
    if (c.homeUserDirs)
      writeFile(home / ".config/user-dirs.dirs", *c.homeUserDirs);
    if (c.configUserDirs)
      writeFile(config / "user-dirs.dirs", *c.configUserDirs);
    auto urls = withEnvironment(c.environment).downloadsDirectoryURLs();
    if (!c.expected) {
      EXPECT_TRUE(urls.empty()) << "row " << row;
      continue;
    }
    ASSERT_EQ(urls.size(), 1u) << "row " << row;
    EXPECT_EQ(urls[0].path(), *c.expected) << "row " << row;
    EXPECT_TRUE(urls[0].isFileURL());
  }
  // The fallback path is only computed; the folder itself is never made.
  EXPECT_FALSE(std::filesystem::exists(home / "Downloads")) << "nothing is created";
}

class FileOperationsTest : public ::testing::Test {
 protected:
  // Builds a file URL for a name inside the per-test temporary folder.
  URL at(const std::string& name) const { return URL::fileURLWithPath(folder / name); }

  TempDir folder;
  standin::LinuxFileManager files = withEnvironment({});
};

TEST_F(FileOperationsTest, RemovesMovesAndCopiesItems) {
  std::filesystem::create_directories(folder / "tree/sub");
  writeFile(folder / "tree/sub/leaf", "leaf");
  EXPECT_TRUE(files.fileExistsAtPath(folder / "tree"));
  // Removal takes the folder and its nested file in one call, and success is an empty optional.
  EXPECT_EQ(files.removeItem(at("tree")), std::nullopt);
  EXPECT_FALSE(files.fileExistsAtPath(folder / "tree"));

  writeFile(folder / "a file", "contents");
  EXPECT_EQ(files.moveItem(at("a file"), at("moved")), std::nullopt);
  EXPECT_FALSE(files.fileExistsAtPath(folder / "a file"));
  EXPECT_EQ(files.copyItem(at("moved"), at("copy")), std::nullopt);
  EXPECT_EQ(readFile(folder / "moved"), "contents");
  EXPECT_EQ(readFile(folder / "copy"), "contents");
}

TEST_F(FileOperationsTest, FailuresNameTheFilesInTheCocoaDomain) {
  writeFile(folder / "source", "x");
  writeFile(folder / "taken", "y");
  writeFile(folder / "plain file", "z");
  // Each row pairs a failed operation with the error code expected and the paths its description
  // must name.
  struct Case {
    std::optional<platform::Error> error;
    std::int64_t code;
    std::vector<std::string> named;
  };
  // The operations run while the table is built, in row order, so each sees the files the earlier
  // rows left. Every one fails, so none changes the folder.
  const std::vector<Case> cases = {
      {files.removeItem(at("absent")), 4, {folder / "absent"}},
      {files.moveItem(at("source"), at("taken")), 516, {folder / "source", folder / "taken"}},
      {files.moveItem(at("absent"), at("new")), 4, {folder / "absent"}},
      {files.moveItem(at("source"), at("plain file/inside")), 512, {folder / "plain file/inside"}},
      {files.copyItem(at("source"), at("taken")), 516, {folder / "taken"}},
      {files.copyItem(at("source"), at("plain file/inside")), 512, {folder / "plain file/inside"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->domain, "NSCocoaErrorDomain");
    EXPECT_EQ(c.error->code, c.code) << c.error->localizedDescription;
    for (const auto& name : c.named)
      EXPECT_THAT(c.error->localizedDescription, testing::HasSubstr(name));
  }
  // Neither the failed move nor the failed copy onto taken changed its contents, and source still
  // holds its data.
  EXPECT_EQ(readFile(folder / "taken"), "y") << "a failed move or copy replaces nothing";
  EXPECT_EQ(readFile(folder / "source"), "x");
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file manager whose writes go through `write`, which sees each chunk and the copy's target.
standin::LinuxFileManager writingWith(standin::LinuxFileManager::Write write) {
  return standin::LinuxFileManager([](const char*) { return std::nullopt; }, std::move(write));
}

TEST_F(FileOperationsTest, ACopyAppearsUnderItsNameOnlyWhole) {
  std::string image(3 * 1024 * 1024 + 5, 'i');
  writeFile(folder / "download", image);
  std::filesystem::create_directory(folder / "Downloads");
  bool targetSeenEarly = false;
  // On every write, the hook checks whether image.dmg already exists. It must not exist until the
  // copy is whole, which means the data goes to another name first and is renamed.
  auto files = writingWith([&](int fd, const void* data, std::size_t size) {
    targetSeenEarly = targetSeenEarly || std::filesystem::exists(folder / "Downloads/image.dmg");
    return ::write(fd, data, size);
  });
  EXPECT_EQ(files.copyItem(at("download"), at("Downloads/image.dmg")), std::nullopt);
  EXPECT_FALSE(targetSeenEarly);
  EXPECT_TRUE(readFile(folder / "Downloads/image.dmg") == image);
  // Only the finished file remains in Downloads; no temporary file survives the rename.
  EXPECT_EQ(namesIn(folder / "Downloads"), std::vector<std::string>{"image.dmg"});
  // The copy carries the source's permission bits.
  EXPECT_EQ(std::filesystem::status(folder / "Downloads/image.dmg").permissions(),
            std::filesystem::status(folder / "download").permissions());
}

TEST_F(FileOperationsTest, AFailedOrStoppedCopyLeavesNothingBehind) {
  std::string image(3 * 1024 * 1024, 'i');
  writeFile(folder / "download", image);
  std::filesystem::create_directory(folder / "Downloads");
  struct Case {
    std::string name;
    int failAfterChunks;  // writes that succeed before the failure
    int error;            // errno of the failing write; 0: the copy is stopped there instead
    std::int64_t code;
    std::string description;
  };
  // The three space rows fail at the first, second and third write and must give the same code and
  // fixed sentence. Another write error gives a code whose description names the target, and a
  // stop requested inside a write gives its own code.
  const std::vector<Case> cases = {
      {"full at once", 0, ENOSPC, 640,
       "The file \u201cimage.dmg\u201d couldn\u2019t be saved because there isn\u2019t enough "
       "space."},
      {"full midway", 1, ENOSPC, 640,
       "The file \u201cimage.dmg\u201d couldn\u2019t be saved because there isn\u2019t enough "
       "space."},
      {"quota", 2, EDQUOT, 640,
       "The file \u201cimage.dmg\u201d couldn\u2019t be saved because there isn\u2019t enough "
       "space."},
      {"device error", 1, EIO, 512, ""},
      {"stopped midway", 1, 0, 3072, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int writes = 0;
    // The hook must call stopCopying on the file manager built from it, so the pointer is filled
    // in once the manager exists.
    standin::LinuxFileManager* self = nullptr;
    auto files = writingWith([&](int fd, const void* data, std::size_t size) -> ssize_t {
      if (writes++ < c.failAfterChunks)
        return ::write(fd, data, size);
      if (c.error == 0) {
        // The stop is requested from inside a write, and this chunk is still written. The copy
        // must then fail rather than finish.
        self->stopCopying();
        return ::write(fd, data, size);
      }
      errno = c.error;
      return -1;
    });
    self = &files;
    auto error = files.copyItem(at("download"), at("Downloads/image.dmg"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error->code, c.code) << error->localizedDescription;
    if (!c.description.empty())
      EXPECT_EQ(error->localizedDescription, c.description);
    else
      EXPECT_THAT(error->localizedDescription, testing::HasSubstr(folder / "Downloads/image.dmg"));
    // Each case must leave neither the target nor a partly written temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Downloads"));
  }
  EXPECT_TRUE(readFile(folder / "download") == image) << "the source stays";
}

TEST_F(FileOperationsTest, AShortWriteIsRetriedNotTakenForAFailure) {
  writeFile(folder / "download", std::string(100000, 'd'));
  auto files = writingWith([](int fd, const void* data, std::size_t size) {
    // Each call writes at most 777 bytes, so 100000 bytes take many partial writes. The copy must
    // keep writing the rest of each chunk rather than report an error.
    return ::write(fd, data, std::min<std::size_t>(size, 777));
  });
  EXPECT_EQ(files.copyItem(at("download"), at("copy")), std::nullopt);
  EXPECT_EQ(readFile(folder / "copy"), std::string(100000, 'd'));
}

TEST_F(FileOperationsTest, FoldersAreCopiedWholeUnderATemporaryNameToo) {
  std::filesystem::create_directories(folder / "tree/sub");
  writeFile(folder / "tree/sub/leaf", "leaf");
  std::filesystem::create_directory(folder / "into");
  // A folder copy is also built under another name and renamed, so only tree appears in into,
  // complete with its nested file.
  EXPECT_EQ(files.copyItem(at("tree"), at("into/tree")), std::nullopt);
  EXPECT_EQ(readFile(folder / "into/tree/sub/leaf"), "leaf");
  EXPECT_EQ(namesIn(folder / "into"), std::vector<std::string>{"tree"});
}

}  // namespace
