#pragma once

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

  // Reads the process environment unless given another (tests).
  explicit LinuxFileManager(Environment environment = {});

  // XDG_DOWNLOAD_DIR, else its entry in user-dirs.dirs, else $HOME/Downloads; none without
  // HOME. Nothing is created.
  std::vector<platform::URL> downloadsDirectoryURLs() const override;
  bool fileExistsAtPath(const std::string& path) const override;
  std::optional<platform::Error> removeItem(const platform::URL& url) override;
  // A rename: fails across file systems and when an item is at the destination.
  std::optional<platform::Error> moveItem(const platform::URL& from,
                                          const platform::URL& to) override;
  std::optional<platform::Error> copyItem(const platform::URL& from,
                                          const platform::URL& to) override;

 private:
  std::optional<std::string> downloadsPath() const;

  Environment environment_;
};

}  // namespace standin
