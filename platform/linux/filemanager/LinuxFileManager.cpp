#include "platform/linux/filemanager/LinuxFileManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace standin {
namespace {

constexpr const char* cocoaErrorDomain = "NSCocoaErrorDomain";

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
      return 640;  // out of space
    default:
      return 512;  // unknown write failure
  }
}

platform::Error fileError(int error, const std::string& what) {
  return {cocoaErrorDomain, cocoaCode(error), what + ": " + std::strerror(error)};
}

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

LinuxFileManager::LinuxFileManager(Environment environment) : environment_(std::move(environment)) {
  if (!environment_)
    environment_ = [](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

std::optional<std::string> LinuxFileManager::downloadsPath() const {
  auto home = environment_("HOME");
  if (home && home->empty())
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
  if (!itemExists(path))
    return fileError(errno, "Could not remove " + inQuotes(path));
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error)
    return fileError(error.value(), "Could not remove " + inQuotes(path));
  return std::nullopt;
}

std::optional<platform::Error> LinuxFileManager::moveItem(const platform::URL& from,
                                                          const platform::URL& to) {
  auto source = from.path();
  auto target = to.path();
  std::string what = "Could not move " + inQuotes(source) + " to " + inQuotes(target);
  if (itemExists(target))
    return fileError(EEXIST, what);
  if (std::rename(source.c_str(), target.c_str()) != 0)
    return fileError(errno, what);
  return std::nullopt;
}

std::optional<platform::Error> LinuxFileManager::copyItem(const platform::URL& from,
                                                          const platform::URL& to) {
  auto source = from.path();
  auto target = to.path();
  std::string what = "Could not copy " + inQuotes(source) + " to " + inQuotes(target);
  if (itemExists(target))
    return fileError(EEXIST, what);
  std::error_code error;
  std::filesystem::copy(
      source, target,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
      error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);  // no half-copied item is left behind
    return fileError(error.value(), what);
  }
  return std::nullopt;
}

}  // namespace standin
