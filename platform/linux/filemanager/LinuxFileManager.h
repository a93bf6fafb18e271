#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation.h"

namespace standin {

// The user's folders and file operations on the local file system. Failures are errors of
// the Cocoa domain whose description names the file.
class LinuxFileManager : public platform::FileManager {
 public:
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  // Writes to a descriptor as write(2) does.
  using Write = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

  // Reads the process environment and writes with write(2) unless given others (tests).
  explicit LinuxFileManager(Environment environment = {}, Write write = {});

  // XDG_DOWNLOAD_DIR, else its entry in user-dirs.dirs, else $HOME/Downloads; none without
  // HOME. Nothing is created.
  std::vector<platform::URL> downloadsDirectoryURLs() const override;
  bool fileExistsAtPath(const std::string& path) const override;
  std::optional<platform::Error> removeItem(const platform::URL& url) override;
  // A rename: fails across file systems and when an item is at the destination.
  std::optional<platform::Error> moveItem(const platform::URL& from,
                                          const platform::URL& to) override;
  // A file or folder is copied under a temporary name beside the destination, then renamed
  // into place; a failed copy removes what it wrote.
  std::optional<platform::Error> copyItem(const platform::URL& from,
                                          const platform::URL& to) override;

  // For the end of the process: a copy under way fails at its next chunk and removes its
  // temporary copy; later copies fail at once.
  void stopCopying();

 private:
  std::optional<std::string> downloadsPath() const;
  // Each answers an errno value, or 0.
  int copyFile(const std::string& source, int out) const;
  int writeAll(int fd, const char* data, std::size_t length) const;
  int copyFolder(const std::string& source, const std::string& into) const;

  Environment environment_;
  Write write_;
  std::atomic<bool> stopped_{false};
};

}  // namespace standin
