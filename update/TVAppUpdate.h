#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Guarded.h"
#include "platform/completion.h"
#include "platform/foundation.h"
#include "platform/module.h"

// The desktop build's self-update: the installed version, one download at a time of a newer
// version's disk image into the Downloads folder, and the menu command as a script event.
class TVAppUpdate : public platform::ScriptEventEmitter,
                    public platform::URLSessionDownloadDelegate {
 public:
  // The runtime's constructor entry: builds the module, then hands it to the notification
  // centre, whose weak reference needs the shared owner that a constructor does not have.
  static std::shared_ptr<TVAppUpdate> create();
  ~TVAppUpdate() override;

  // Class-level, from the export unit.
  static std::string_view scriptVisibleName();
  static const platform::ExportedMethodRecord& exportRecord_getInstalledVersion();
  static const platform::ExportedMethodRecord& exportRecord_downloadAndOpenDmg();
  static const platform::ExportedMethodRecord& exportRecord_addListener();
  static const platform::ExportedMethodRecord& exportRecord_removeListeners();
  static bool needsMainQueueSetup() { return false; }

  std::vector<std::string> eventNames() const override;
  void listeningStarted() override;
  void listeningStopped() override;

  void getInstalledVersion(platform::ResolveHandler resolve, platform::RejectHandler reject);
  void downloadAndOpenDmg(std::optional<std::string> urlString, std::optional<std::string> version,
                          platform::ResolveHandler resolve, platform::RejectHandler reject);

  // The URL session's callbacks, on its own serial queue.
  void didWriteData(platform::URLSessionDownloadTask& task, std::int64_t bytesWritten,
                    std::int64_t totalBytesWritten,
                    std::int64_t totalBytesExpectedToWrite) override;
  void didFinishDownloadingToURL(platform::URLSessionDownloadTask& task,
                                 const platform::URL& location) override;
  void didCompleteWithError(platform::URLSessionDownloadTask& task,
                            const std::optional<platform::Error>& error) override;

 private:
  // The one download in progress and the call it settles.
  struct Download {
    std::shared_ptr<platform::URLSessionDownloadTask> task;
    platform::URL destinationURL;
    platform::Completion completion;
  };
  // The method queue, the session's queue and the destructor all reach these.
  struct State {
    bool hasListeners = false;
    std::shared_ptr<platform::URLSession> session;
    std::optional<Download> download;
  };

  TVAppUpdate() = default;
  void startObserving();
  void handleCheckForUpdatesMenu(const platform::Notification& notification);
  std::shared_ptr<platform::URLSession> sharedSession();
  // Takes the download when `task` is the one it belongs to; else none. A late callback of an
  // earlier task thereby never settles a later call.
  std::optional<Download> takeDownloadOf(const platform::URLSessionDownloadTask& task);

  platform::Guarded<State> state_;
};
