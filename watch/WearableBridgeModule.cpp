#include "watch/WearableBridgeModule.h"

#include <utility>

#include "platform/dispatch.h"
#include "platform/foundation.h"
#include "platform/uikit.h"

using platform::Dictionary;
using platform::Error;
using platform::RejectHandler;
using platform::ResolveHandler;
using platform::WCSession;
using platform::WCSessionActivationState;

namespace {

constexpr const char* unsupportedMessage = "WatchConnectivity is not supported on this device";
constexpr const char* noWatchMessage = "No Apple Watch is paired";

// The completion pair of a call whose immediate message is out: whichever of the message's
// two handlers runs first takes the pair, so the call settles once even if the framework
// were to call both.
class PendingMessageCall {
 public:
  PendingMessageCall(ResolveHandler resolve, RejectHandler reject)
      : resolve_(std::move(resolve)), reject_(std::move(reject)) {}

  void resolve() {
    auto [resolve, reject] = take();
    if (resolve)
      resolve(platform::Value());
  }
  void reject(const std::string& code, const Error& error) {
    auto [resolve, reject] = take();
    if (reject)
      reject(code, error.localizedDescription, error);
  }

 private:
  std::pair<ResolveHandler, RejectHandler> take() {
    std::lock_guard lock(mutex_);
    return {std::exchange(resolve_, nullptr), std::exchange(reject_, nullptr)};
  }

  std::mutex mutex_;
  ResolveHandler resolve_;  // guarded by mutex_
  RejectHandler reject_;    // guarded by mutex_
};

bool watchIsThere(WCSession& session) {
  return session.isPaired() || session.isReachable();
}

}  // namespace

std::shared_ptr<WearableBridgeModule> WearableBridgeModule::create() {
  auto module = std::make_shared<WearableBridgeModule>();
  module->activateSessionIfNeeded();
  return module;
}

std::shared_ptr<WearableBridgeModule> WearableBridgeModule::self() {
  return std::static_pointer_cast<WearableBridgeModule>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Listeners

std::vector<std::string> WearableBridgeModule::eventNames() const {
  return {"refreshRequested", "openDeepLinkRequested", "sessionStopRequested"};
}

void WearableBridgeModule::listeningStarted() {
  bool flush = false;
  {
    std::lock_guard lock(fieldsMutex);
    hasListeners = true;
    flush = std::exchange(pendingRefreshRequested, false);
  }
  if (flush)
    sendScriptEvent("refreshRequested");
}

bool WearableBridgeModule::isListening() {
  std::lock_guard lock(fieldsMutex);
  return hasListeners;
}

void WearableBridgeModule::listeningStopped() {
  std::lock_guard lock(fieldsMutex);
  hasListeners = false;
}

// ---------------------------------------------------------------------------------------------
// Session activation and the gate

void WearableBridgeModule::activateSessionIfNeeded() {
  if (!WCSession::isSupported())
    return;
  auto session = WCSession::defaultSession();
  session->setDelegate(self());
  if (session->activationState() == WCSessionActivationState::notActivated)
    session->activateSession();
}

void WearableBridgeModule::runWhenActivated(RejectHandler reject, Block block) {
  if (!WCSession::isSupported()) {
    reject("UNSUPPORTED", unsupportedMessage, std::nullopt);
    return;
  }
  auto session = WCSession::defaultSession();
  session->setDelegate(self());
  bool runNow = false;
  {
    // The state test and the append are one step against the activation's take: the session
    // reports activated before it calls back, so a request that finds it not activated is in
    // the list before the callback takes the list.
    std::lock_guard lock(fieldsMutex);
    runNow = session->activationState() == WCSessionActivationState::activated;
    if (!runNow)
      pendingAfterActivation.push_back([block = std::move(block), session] { block(*session); });
  }
  if (runNow) {
    block(*session);
    return;
  }
  if (session->activationState() == WCSessionActivationState::notActivated)
    session->activateSession();
}

void WearableBridgeModule::activationDidComplete(WCSession& /*session*/,
                                                 WCSessionActivationState state,
                                                 const std::optional<Error>& error) {
  if (state != WCSessionActivationState::activated || error)
    return;
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(fieldsMutex);
    waiting.swap(pendingAfterActivation);
  }
  for (auto& request : waiting)
    request();
}

void WearableBridgeModule::sessionDidBecomeInactive(WCSession& /*session*/) {}

void WearableBridgeModule::sessionDidDeactivate(WCSession& session) {
  session.activateSession();
}

// ---------------------------------------------------------------------------------------------
// Requests from the watch

void WearableBridgeModule::didReceiveMessage(WCSession& /*session*/, const Dictionary& message) {
  handleWatchMessage(message);
}

void WearableBridgeModule::didReceiveMessageWithReply(WCSession& /*session*/,
                                                      const Dictionary& message,
                                                      ReplyHandler replyHandler) {
  handleWatchMessage(message);
  replyHandler(Dictionary{{"status", "ok"}});
}

void WearableBridgeModule::didReceiveUserInfo(WCSession& session, const Dictionary& userInfo) {
  didReceiveMessage(session, userInfo);
}

void WearableBridgeModule::handleWatchMessage(const Dictionary& request) {
  const std::string* action = platform::textFor(request, "action");
  if (action == nullptr)
    return;
  if (*action == "refreshSnapshot") {
    bool listening = false;
    {
      std::lock_guard lock(fieldsMutex);
      listening = hasListeners;
      if (!listening)
        pendingRefreshRequested = true;
    }
    if (listening)
      sendScriptEvent("refreshRequested");
  } else if (*action == "stopSession") {
    const std::string* sessionId = platform::textFor(request, "sessionId");
    if (sessionId == nullptr)
      return;
    if (isListening())
      sendScriptEvent("sessionStopRequested", Dictionary{{"sessionId", *sessionId}});
  } else if (*action == "openDeepLink") {
    if (const std::string* deepLink = platform::textFor(request, "deepLink"))
      openDeepLink(*deepLink);
  }
}

void WearableBridgeModule::openDeepLink(const std::string& link) {
  // The link is data: it goes only to the system's open, never to a shell.
  auto url = platform::URL::fromString(link);
  if (!url)
    return;
  platform::mainQueue().async([url = *url] {
    if (auto application = platform::sharedApplication())
      application->openURL(url);
  });
  if (isListening())
    sendScriptEvent("openDeepLinkRequested", Dictionary{{"deepLink", link}});
}

// ---------------------------------------------------------------------------------------------
// Delivery to the watch

Dictionary WearableBridgeModule::applicationContextPayload(
    const std::optional<std::string>& snapshotJson, const std::string& syncMessage,
    bool clearAuth) const {
  Dictionary payload{
      {"snapshotJson", snapshotJson.value_or(lastSnapshotJson.value_or(""))},
      {"syncMessage", syncMessage},
  };
  if (clearAuth) {
    payload.emplace("authToken", "");
    payload.emplace("apiBaseUrl", "");
    payload.emplace("clearAuth", true);
  } else if (!lastAuthToken.empty()) {
    payload.emplace("authToken", lastAuthToken);
    payload.emplace("apiBaseUrl", lastApiBaseUrl);
  }
  return payload;
}

void WearableBridgeModule::deliverToWatch(WCSession& session, const Dictionary& payload,
                                          const std::string& rejectCode, ResolveHandler resolve,
                                          RejectHandler reject) {
  if (!watchIsThere(session)) {
    reject("NO_WATCH", noWatchMessage, std::nullopt);
    return;
  }
  auto updateFailure = session.updateApplicationContext(payload);
  bool contextUpdated = !updateFailure;
  if (updateFailure && !session.isReachable()) {
    reject(rejectCode, updateFailure->localizedDescription, updateFailure);
    return;
  }
  if (!session.isReachable()) {
    resolve(platform::Value());
    return;
  }
  auto message = payload;
  message.insert_or_assign("type", "wearablePayload");
  // Neither handler holds the module: only the call's pair and what the outcome needs.
  auto call = std::make_shared<PendingMessageCall>(std::move(resolve), std::move(reject));
  session.sendMessage(
      message, [call](Dictionary /*reply*/) { call->resolve(); },
      [call, contextUpdated, rejectCode](Error error) {
        if (contextUpdated)
          call->resolve();
        else
          call->reject(rejectCode, error);
      });
}

void WearableBridgeModule::syncSnapshot(std::optional<std::string> jsonString,
                                        ResolveHandler resolve, RejectHandler reject) {
  runWhenActivated(reject, [self = self(), jsonString = jsonString.value_or(""),
                            resolve = std::move(resolve), reject](WCSession& session) {
    Dictionary payload;
    {
      std::lock_guard lock(self->fieldsMutex);
      self->lastSnapshotJson = jsonString;
      payload = self->applicationContextPayload(jsonString, "", false);
    }
    deliverToWatch(session, payload, "SYNC_FAILED", resolve, reject);
  });
}

void WearableBridgeModule::pushWatchStatus(std::optional<std::string> message,
                                           ResolveHandler resolve, RejectHandler reject) {
  runWhenActivated(reject, [self = self(), message = message.value_or(""),
                            resolve = std::move(resolve), reject](WCSession& session) {
    Dictionary payload;
    {
      std::lock_guard lock(self->fieldsMutex);
      payload = self->applicationContextPayload(self->lastSnapshotJson, message, false);
    }
    deliverToWatch(session, payload, "SYNC_FAILED", resolve, reject);
  });
}

void WearableBridgeModule::syncAuthToken(std::optional<std::string> token,
                                         std::optional<std::string> apiBaseUrl,
                                         ResolveHandler resolve, RejectHandler reject) {
  runWhenActivated(reject,
                   [self = self(), token = token.value_or(""), apiBaseUrl = apiBaseUrl.value_or(""),
                    resolve = std::move(resolve), reject](WCSession& session) {
                     Dictionary payload;
                     {
                       std::lock_guard lock(self->fieldsMutex);
                       self->lastAuthToken = token;
                       self->lastApiBaseUrl = apiBaseUrl;
                       payload = self->applicationContextPayload(self->lastSnapshotJson, "", false);
                     }
                     deliverToWatch(session, payload, "AUTH_SYNC_FAILED", resolve, reject);
                   });
}

void WearableBridgeModule::clearAuthToken(ResolveHandler resolve, RejectHandler reject) {
  runWhenActivated(reject,
                   [self = self(), resolve = std::move(resolve), reject](WCSession& session) {
                     {
                       std::lock_guard lock(self->fieldsMutex);
                       self->lastAuthToken.clear();
                       self->lastApiBaseUrl.clear();
                     }
                     if (!watchIsThere(session)) {
                       resolve(platform::Value());
                       return;
                     }
                     Dictionary payload;
                     {
                       std::lock_guard lock(self->fieldsMutex);
                       payload = self->applicationContextPayload(self->lastSnapshotJson, "", true);
                     }
                     deliverToWatch(session, payload, "AUTH_CLEAR_FAILED", resolve, reject);
                   });
}

void WearableBridgeModule::isWatchReachable(ResolveHandler resolve, RejectHandler reject) {
  // Once past the gate this call can no longer fail, so its work holds only the resolver.
  runWhenActivated(std::move(reject), [resolve = std::move(resolve)](WCSession& session) {
    resolve(session.isPaired() && session.isWatchAppInstalled());
  });
}
