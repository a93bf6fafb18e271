#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/installed.h"
#include "platform/value.h"

namespace platform {

// The platform's data object: bytes as received.
using Data = std::vector<std::uint8_t>;

// A parsed URL reference, as the platform's URL type behaves for the operations we use.
class URL {
 public:
  // None when the text is not a valid URI reference.
  static std::optional<URL> fromString(std::string_view text);
  // A file URL for an absolute file-system path.
  static URL fileURLWithPath(std::string_view path);

  // None for a relative reference.
  std::optional<std::string> scheme() const;
  bool isFileURL() const;
  // The percent-decoded path.
  std::string path() const;
  // The whole URL, percent-encoded where needed.
  const std::string& absoluteString() const { return text_; }
  URL appendingPathComponent(std::string_view component) const;

  bool operator==(const URL&) const = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class Bundle {
 public:
  virtual ~Bundle() = default;
  // The information-dictionary value for a key, or none.
  virtual std::optional<Value> objectForInfoDictionaryKey(std::string_view key) const = 0;
  // The URL of a resource of the bundle, or none when it holds no such resource.
  virtual std::optional<URL> urlForResource(std::string_view name,
                                            std::string_view extension) const = 0;
};

struct Notification {
  std::string name;
  std::optional<Value> object;
  std::optional<Dictionary> userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  virtual ~NotificationCenter() = default;
  // The handler runs on the posting thread, inside post(), while the observer is alive;
  // a destroyed observer is never called.
  virtual void addObserver(std::weak_ptr<const void> observer, std::string name,
                           Handler handler) = 0;
  // Removes the observer from every name it observes.
  virtual void removeObserver(const void* observer) = 0;
  virtual void post(const Notification& notification) = 0;
};

class FileManager {
 public:
  virtual ~FileManager() = default;
  // The user's Downloads folder, or an empty list when none can be found.
  virtual std::vector<URL> downloadsDirectoryURLs() const = 0;
  virtual bool fileExistsAtPath(const std::string& path) const = 0;
  // Each answers none on success or the failure naming the file.
  virtual std::optional<Error> removeItem(const URL& url) = 0;
  virtual std::optional<Error> moveItem(const URL& from, const URL& to) = 0;
  virtual std::optional<Error> copyItem(const URL& from, const URL& to) = 0;
};

struct HTTPURLResponse {
  std::int64_t statusCode = 0;
};

class URLSessionDownloadTask {
 public:
  virtual ~URLSessionDownloadTask() = default;
  virtual void resume() = 0;
  // Ends the task with the cancelled error (-999).
  virtual void cancel() = 0;
  // The HTTP response once headers have arrived; none for other schemes.
  virtual std::optional<HTTPURLResponse> response() const = 0;
};

// Called on the session's own serial queue.
class URLSessionDownloadDelegate {
 public:
  virtual ~URLSessionDownloadDelegate() = default;
  virtual void didWriteData(URLSessionDownloadTask& task, std::int64_t bytesWritten,
                            std::int64_t totalBytesWritten,
                            std::int64_t totalBytesExpectedToWrite) = 0;
  virtual void didFinishDownloadingToURL(URLSessionDownloadTask& task, const URL& location) = 0;
  virtual void didCompleteWithError(URLSessionDownloadTask& task,
                                    const std::optional<Error>& error) = 0;
};

class URLSession {
 public:
  virtual ~URLSession() = default;
  virtual std::shared_ptr<URLSessionDownloadTask> downloadTaskWithURL(const URL& url) = 0;
};

// Makes sessions with the default configuration. The session holds its delegate weakly.
class URLSessionFactory {
 public:
  virtual ~URLSessionFactory() = default;
  virtual std::shared_ptr<URLSession> sessionWithDelegate(
      std::weak_ptr<URLSessionDownloadDelegate> delegate) = 0;
};

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual bool isiOSAppOnMac() const = 0;
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(const std::string& line) = 0;
};

inline std::shared_ptr<Bundle> mainBundle() {
  return Installed<Bundle>::get();
}
inline std::shared_ptr<NotificationCenter> defaultNotificationCenter() {
  return Installed<NotificationCenter>::get();
}
inline std::shared_ptr<FileManager> defaultFileManager() {
  return Installed<FileManager>::get();
}
inline std::shared_ptr<URLSessionFactory> urlSessions() {
  return Installed<URLSessionFactory>::get();
}
inline std::shared_ptr<ProcessInfo> processInfo() {
  return Installed<ProcessInfo>::get();
}
inline std::shared_ptr<SystemLog> systemLog() {
  return Installed<SystemLog>::get();
}

}  // namespace platform
