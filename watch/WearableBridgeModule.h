#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"
#include "platform/watch.h"

// Keeps the paired watch supplied with the script layer's snapshot, status and sign-in, and
// turns the watch's requests into script events and opened links.
//
// Threads: the constructor runs on the main queue, the exported methods on the runtime's
// method queue, the session callbacks, the requests that waited for activation and the message
// handlers on the watch framework's queue. Every field is guarded by fieldsMutex, which is
// never held while a handler, an event or a block runs.
class WearableBridgeModule : public platform::ScriptEventEmitter,
                             public platform::WCSessionDelegate {
 public:
  // The runtime's constructor entry: builds the module, then starts the session with the
  // module as its delegate. The delegate is held weakly, and a weak reference to the module
  // exists only once a shared pointer owns it, so that set-up cannot run in the constructor.
  static std::shared_ptr<WearableBridgeModule> create();

  WearableBridgeModule() = default;

  // Class-level, from the export unit.
  static std::string_view scriptVisibleName();
  static const platform::ExportedMethodRecord& exportRecord_syncSnapshot();
  static const platform::ExportedMethodRecord& exportRecord_isWatchReachable();
  static const platform::ExportedMethodRecord& exportRecord_pushWatchStatus();
  static const platform::ExportedMethodRecord& exportRecord_syncAuthToken();
  static const platform::ExportedMethodRecord& exportRecord_clearAuthToken();
  static const platform::ExportedMethodRecord& exportRecord_addListener();
  static const platform::ExportedMethodRecord& exportRecord_removeListeners();
  static bool needsMainQueueSetup() { return true; }

  std::vector<std::string> eventNames() const override;
  void listeningStarted() override;
  void listeningStopped() override;

  // Exported; each settles its completion pair exactly once. Absent texts count as empty.
  void syncSnapshot(std::optional<std::string> jsonString, platform::ResolveHandler resolve,
                    platform::RejectHandler reject);
  void pushWatchStatus(std::optional<std::string> message, platform::ResolveHandler resolve,
                       platform::RejectHandler reject);
  void syncAuthToken(std::optional<std::string> token, std::optional<std::string> apiBaseUrl,
                     platform::ResolveHandler resolve, platform::RejectHandler reject);
  void clearAuthToken(platform::ResolveHandler resolve, platform::RejectHandler reject);
  void isWatchReachable(platform::ResolveHandler resolve, platform::RejectHandler reject);

  void activationDidComplete(platform::WCSession& session, platform::WCSessionActivationState state,
                             const std::optional<platform::Error>& error) override;
  void sessionDidBecomeInactive(platform::WCSession& session) override;
  void sessionDidDeactivate(platform::WCSession& session) override;
  void didReceiveMessage(platform::WCSession& session,
                         const platform::Dictionary& message) override;
  void didReceiveMessageWithReply(platform::WCSession& session, const platform::Dictionary& message,
                                  ReplyHandler replyHandler) override;
  void didReceiveUserInfo(platform::WCSession& session,
                          const platform::Dictionary& userInfo) override;

 private:
  // Work that needs the activated session.
  using Block = std::function<void(platform::WCSession& session)>;

  void activateSessionIfNeeded();
  // Runs the block now when the session is activated, else when an activation completes.
  void runWhenActivated(platform::RejectHandler reject, Block block);
  // Built from the fields as they stand; the caller holds fieldsMutex.
  platform::Dictionary applicationContextPayload(const std::optional<std::string>& snapshotJson,
                                                 const std::string& syncMessage,
                                                 bool clearAuth) const;
  void handleWatchMessage(const platform::Dictionary& request);
  void openDeepLink(const std::string& link);
  static void deliverToWatch(platform::WCSession& session, const platform::Dictionary& payload,
                             const std::string& rejectCode, platform::ResolveHandler resolve,
                             platform::RejectHandler reject);
  std::shared_ptr<WearableBridgeModule> self();
  // hasListeners, read under the lock.
  bool isListening();

  std::vector<std::function<void()>> pendingAfterActivation;  // oldest first
  bool hasListeners = false;
  bool pendingRefreshRequested = false;
  std::optional<std::string> lastSnapshotJson;
  std::string lastAuthToken;  // in memory only: never logged or stored
  std::string lastApiBaseUrl;

  mutable std::mutex fieldsMutex;  // guards the six fields above
};
