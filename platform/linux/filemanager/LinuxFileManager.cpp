#include "platform/linux/filemanager/LinuxFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace standin {
namespace {

constexpr const char* cocoaErrorDomain = "NSCocoaErrorDomain";
constexpr std::size_t copyChunkSize = 1024 * 1024;

// The Cocoa domain's file error codes for the errno values we meet.
std::int64_t cocoaCode(int error) {
  switch (error) {
    case ENOENT:
      return 4;  // no such file
    case EEXIST:
      return 516;  // file exists
    case EACCES:
    case EPERM:
      return 513;  // no permission to write
    case EROFS:
      return 642;  // read-only volume
    case ENOSPC:
    case EDQUOT:
      return 640;  // out of space
    case ECANCELED:
      return 3072;  // cancelled
    default:
      return 512;  // unknown write failure
  }
}

// `what` says what failed, naming the files; out of space is told in the platform's words for
// the file that could not be written.
platform::Error fileError(int error, const std::string& what, const std::string& written) {
  std::int64_t code = cocoaCode(error);
  if (code == 640)
    return {cocoaErrorDomain, code,
            "The file \u201c" + std::filesystem::path(written).filename().string() +
                "\u201d couldn\u2019t be saved because there isn\u2019t enough space."};
  return {cocoaErrorDomain, code, what + ": " + std::strerror(error)};
}

// A file or folder under a temporary name beside `target`, removed unless placed.
class TemporaryCopy {
 public:
  TemporaryCopy(const std::string& target, bool folder)
      : target_(target),
        path_((std::filesystem::path(target).parent_path() / ".tessavore-copy-XXXXXX").string()),
        folder_(folder) {}
  ~TemporaryCopy() {
    if (fd_ >= 0)
      close(fd_);
    if (created_ && !placed_) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  // An errno value, or 0.
  int create() {
    if (folder_) {
      created_ = mkdtemp(path_.data()) != nullptr;
    } else {
      fd_ = mkostemp(path_.data(), O_CLOEXEC);
      created_ = fd_ >= 0;
    }
    return created_ ? 0 : errno;
  }

  // Gives the copy the source's permissions and its final name.
  int place(mode_t mode) {
    if (chmod(path_.c_str(), mode & 07777) != 0)
      return errno;
    if (fd_ >= 0) {
      int closing = close(fd_);
      fd_ = -1;
      if (closing != 0)
        return errno;  // the last of the data may only fail here (a full device)
    }
    if (std::rename(path_.c_str(), target_.c_str()) != 0)
      return errno;
    placed_ = true;
    return 0;
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string target_;
  std::string path_;
  bool folder_;
  int fd_ = -1;
  bool created_ = false;
  bool placed_ = false;
};

std::string inQuotes(const std::string& path) {
  return "\"" + path + "\"";
}

bool itemExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The value of a `KEY="value"` line of user-dirs.dirs, with its backslash escapes undone.
std::optional<std::string> assignedValue(std::string_view line, std::string_view key) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  if (!line.starts_with(key) || line.substr(key.size(), 1) != "=")
    return std::nullopt;
  line.remove_prefix(key.size() + 1);
  bool quotedValue = line.starts_with('"');
  if (quotedValue)
    line.remove_prefix(1);
  std::string value;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quotedValue && c == '"')
      return value;
    if (c == '\\' && i + 1 < line.size())
      c = line[++i];
    else if (!quotedValue && (c == ' ' || c == '\t' || c == '#'))
      break;
    value.push_back(c);
  }
  return quotedValue ? std::nullopt : std::optional(value);
}

}  // namespace

LinuxFileManager::LinuxFileManager(Environment environment, Write write)
    : environment_(std::move(environment)), write_(std::move(write)) {
  if (!write_)
    write_ = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
  if (!environment_)
    environment_ = [](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

std::optional<std::string> LinuxFileManager::downloadsPath() const {
  // Like the other settings, a HOME that is not an absolute path names no folder.
  auto home = environment_("HOME");
  if (home && !home->starts_with('/'))
    home.reset();
  if (auto direct = environment_("XDG_DOWNLOAD_DIR"); direct && direct->starts_with('/'))
    return direct;

  auto configHome = environment_("XDG_CONFIG_HOME");
  std::optional<std::string> configDir;
  if (configHome && configHome->starts_with('/'))
    configDir = *configHome;
  else if (home)
    configDir = *home + "/.config";
  if (configDir) {
    std::ifstream file(*configDir + "/user-dirs.dirs");
    std::optional<std::string> entry;
    for (std::string line; std::getline(file, line);)
      if (auto value = assignedValue(line, "XDG_DOWNLOAD_DIR"))
        entry = value;  // the last assignment wins, as when the file is sourced
    if (entry && entry->starts_with("$HOME") && (entry->size() == 5 || (*entry)[5] == '/') && home)
      return *home + entry->substr(5);
    if (entry && entry->starts_with('/'))
      return entry;
  }
  if (home)
    return *home + "/Downloads";
  return std::nullopt;
}

std::vector<platform::URL> LinuxFileManager::downloadsDirectoryURLs() const {
  auto path = downloadsPath();
  if (!path)
    return {};
  return {platform::URL::fileURLWithPath(*path)};
}

bool LinuxFileManager::fileExistsAtPath(const std::string& path) const {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::optional<platform::Error> LinuxFileManager::removeItem(const platform::URL& url) {
  auto path = url.path();
  std::string what = "Could not remove " + inQuotes(path);
  if (!itemExists(path))
    return fileError(errno, what, path);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error)
    return fileError(error.value(), what, path);
  return std::nullopt;
}

std::optional<platform::Error> LinuxFileManager::moveItem(const platform::URL& from,
                                                          const platform::URL& to) {
  auto source = from.path();
  auto target = to.path();
  std::string what = "Could not move " + inQuotes(source) + " to " + inQuotes(target);
  if (itemExists(target))
    return fileError(EEXIST, what, target);
  if (std::rename(source.c_str(), target.c_str()) != 0)
    return fileError(errno, what, target);
  return std::nullopt;
}

std::optional<platform::Error> LinuxFileManager::copyItem(const platform::URL& from,
                                                          const platform::URL& to) {
  auto source = from.path();
  auto target = to.path();
  std::string what = "Could not copy " + inQuotes(source) + " to " + inQuotes(target);
  if (itemExists(target))
    return fileError(EEXIST, what, target);
  struct stat info {};
  if (lstat(source.c_str(), &info) != 0)
    return fileError(errno, what, target);

  int failed = 0;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    // Made under a temporary name beside the target and renamed into place: the item appears
    // under its name only whole, and a failed or stopped copy leaves nothing behind.
    TemporaryCopy copy(target, S_ISDIR(info.st_mode));
    failed = copy.create();
    if (!failed)
      failed =
          S_ISREG(info.st_mode) ? copyFile(source, copy.fd()) : copyFolder(source, copy.path());
    if (!failed)
      failed = copy.place(info.st_mode);
  } else {
    // A link (or another special file) is made in one step.
    std::error_code error;
    std::filesystem::copy(source, target, std::filesystem::copy_options::copy_symlinks, error);
    failed = error.value();
  }
  if (failed)
    return fileError(failed, what, target);
  return std::nullopt;
}

void LinuxFileManager::stopCopying() {
  stopped_ = true;
}

int LinuxFileManager::copyFile(const std::string& source, int out) const {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return errno;
  std::vector<char> buffer(copyChunkSize);
  int failed = 0;
  while (!failed) {
    if (stopped_) {
      failed = ECANCELED;
      break;
    }
    auto got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      failed = got < 0 ? errno : 0;
      break;
    }
    failed = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
  }
  close(in);
  return failed;
}

// A short write is retried, so that a full device is reported by the write that finds it so.
int LinuxFileManager::writeAll(int fd, const char* data, std::size_t length) const {
  for (std::size_t done = 0; done < length;) {
    auto wrote = write_(fd, data + done, length - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote < 0)
      return errno;
    if (wrote == 0)
      return EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int LinuxFileManager::copyFolder(const std::string& source, const std::string& into) const {
  std::error_code error;
  std::filesystem::copy(
      source, into,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
      error);
  return error.value();
}

}  // namespace standin
