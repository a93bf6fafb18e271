#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Guarded.h"
#include "platform/completion.h"
#include "platform/module.h"
#include "platform/watch.h"

// Keeps the paired watch supplied with the script layer's snapshot, status and sign-in, and
// turns the watch's requests into script events and opened links.
//
// Threads: the constructor runs on the main queue, the exported methods on the runtime's
// method queue, the session callbacks, the requests that waited for activation and the message
// handlers on the watch framework's queue. Every field is reached through the lock of fields_,
// which is never held while a handler, an event or a block runs.
class WearableBridgeModule : public platform::ScriptEventEmitter,
                             public platform::WCSessionDelegate {
 public:
  // The runtime's constructor entry: builds the module, then starts the session with the
  // module as its delegate. The delegate is held weakly, and a weak reference to the module
  // exists only once a shared pointer owns it, so that set-up cannot run in the constructor.
  static std::shared_ptr<WearableBridgeModule> create();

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
  // What a sending method stores and sends: the fields it sets first, then the payload built
  // from the fields as they then stand.
  struct SignIn {
    std::string token;
    std::string apiBaseUrl;
  };
  struct Delivery {
    const char* rejectCode;
    std::optional<std::string> snapshotJson = std::nullopt;  // stored when present
    std::optional<SignIn> signIn = std::nullopt;             // stored when present
    std::string syncMessage = {};
    // Sends the sign-in cleared; with no watch there the call resolves before anything is sent.
    bool clearAuth = false;
  };
  // Work that needs the activated session, and the call it settles.
  using Work = std::function<void(platform::WCSession& session, platform::Completion completion)>;
  struct Waiting {
    std::shared_ptr<platform::WCSession> session;
    Work work;
    platform::Completion completion;
    void run() { work(*session, std::move(completion)); }
  };
  struct Fields {
    std::vector<Waiting> pendingAfterActivation;  // oldest first
    bool hasListeners = false;
    bool pendingRefreshRequested = false;
    std::optional<std::string> lastSnapshotJson;
    std::string lastAuthToken;  // in memory only: never logged or stored
    std::string lastApiBaseUrl;
  };

  WearableBridgeModule() = default;
  void activateSessionIfNeeded();
  // Runs the work now when the session is activated, else when an activation completes.
  void runWhenActivated(platform::Completion completion, Work work);
  void send(platform::Completion completion, Delivery delivery);
  void deliver(platform::WCSession& session, Delivery delivery, platform::Completion completion);
  // Stores what the delivery sets and builds its payload in one locked step, so that the
  // payload reflects what this call stored. Takes the texts out of the delivery.
  platform::Dictionary storeAndBuildPayload(Delivery& delivery);
  static platform::Dictionary applicationContextPayload(const Fields& fields,
                                                        std::string syncMessage, bool clearAuth);
  void handleWatchMessage(const platform::Dictionary& request);
  void openDeepLink(const std::string& link);
  static void deliverToWatch(platform::WCSession& session, platform::Dictionary payload,
                             const std::string& rejectCode, platform::Completion completion);
  std::shared_ptr<WearableBridgeModule> self();
  bool isListening();

  platform::Guarded<Fields> fields_;
};
