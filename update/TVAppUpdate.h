#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation.h"
#include "platform/module.h"

// The desktop build's self-update: the installed version, one download at a time of a newer
// version's disk image into the Downloads folder, and the menu command as a script event.
class TVAppUpdate : public platform::ScriptEventEmitter,
                    public platform::URLSessionDownloadDelegate {
 public:
  TVAppUpdate();
  ~TVAppUpdate() override;

  // Hands the module to the notification centre; needs a shared owner, so the export unit
  // calls it right after creating the module.
  void startObserving();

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
  // What a callback takes over from the pending download when it settles it.
  struct Pending {
    std::optional<platform::URL> destinationURL;
    platform::ResolveHandler resolveBlock;
    platform::RejectHandler rejectBlock;
  };

  void handleCheckForUpdatesMenu(const platform::Notification& notification);
  std::shared_ptr<platform::URLSession> sharedSession();
  // Expects mutex_ to be held.
  void clearPending();
  // Takes the pending download when `task` is the one it belongs to; else none. A late
  // callback of an earlier task thereby never settles a later call.
  std::optional<Pending> takePendingOf(const platform::URLSessionDownloadTask& task);

  // The method queue, the session's queue and the destructor all reach these: each is
  // guarded by mutex_, which is never held while calling out.
  bool hasListeners;
  std::shared_ptr<platform::URLSession> session;
  std::shared_ptr<platform::URLSessionDownloadTask> activeTask;
  std::optional<platform::URL> destinationURL;
  platform::ResolveHandler resolveBlock;
  platform::RejectHandler rejectBlock;
  std::mutex mutex_;
};
