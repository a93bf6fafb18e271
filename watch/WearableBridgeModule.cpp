/*
 * Bridges the script layer and a paired watch over the platform's watch session. Each sending
 * method goes through send, then runWhenActivated. That step runs the work at once on an activated
 * session, or parks it in pendingAfterActivation until activationDidComplete runs the list. The
 * work then stores the call's fields and builds the payload in one locked step. deliverToWatch
 * pushes that payload as application context and, when the watch is reachable, also as a message.
 * Incoming dictionaries pass through handleWatchMessage and become script events, a held refresh
 * flag, or a system URL open.
 */
#include "watch/WearableBridgeModule.h"

#include <utility>

#include "platform/dispatch.h"
#include "platform/foundation.h"
#include "platform/uikit.h"

using platform::Completion;
using platform::Dictionary;
using platform::Error;
using platform::RejectHandler;
using platform::ResolveHandler;
using platform::WCSession;
using platform::WCSessionActivationState;

namespace {

constexpr const char* unsupportedMessage = "WatchConnectivity is not supported on this device";
constexpr const char* noWatchMessage = "No Apple Watch is paired";

// Paired or currently reachable is enough for a send to go ahead; with neither, sends reject with
// NO_WATCH and a clear resolves early.
bool watchIsThere(WCSession& session) {
  return session.isPaired() || session.isReachable();
}

// An event body of one text, which comes from the watch and may be long: made in place, as a
// braced list would copy the text twice.
Dictionary textBody(const char* key, const std::string& text) {
  Dictionary body;
  body.emplace(key, text);
  return body;
}

}  // namespace

std::shared_ptr<WearableBridgeModule> WearableBridgeModule::create() {
  std::shared_ptr<WearableBridgeModule> module(new WearableBridgeModule());
  // Needs the shared owner made just above, because activateSessionIfNeeded calls self(), which
  // relies on shared_from_this.
  module->activateSessionIfNeeded();
  return module;
}

std::shared_ptr<WearableBridgeModule> WearableBridgeModule::self() {
  // shared_from_this yields a base-class pointer, so it is cast back to this class; this is only
  // valid once create has handed the module to a shared pointer.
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
    auto fields = fields_.lock();
    fields->hasListeners = true;
    // A refresh that the watch asked for while nobody listened was kept as a single flag. The
    // first listener clears it under the lock and gets the one event after the lock is released.
    // Several unheard refreshes therefore collapse into one event.
    flush = std::exchange(fields->pendingRefreshRequested, false);
  }
  if (flush)
    sendScriptEvent("refreshRequested");
}

bool WearableBridgeModule::isListening() {
  return fields_.lock()->hasListeners;
}

void WearableBridgeModule::listeningStopped() {
  // Only the flag changes. Later refresh requests are held as pending again, while stop and
  // deep-link events are dropped (the link itself is still opened).
  fields_.lock()->hasListeners = false;
}

// ---------------------------------------------------------------------------------------------
// Session activation and the gate

void WearableBridgeModule::activateSessionIfNeeded() {
  // Without watch support nothing is set up, and every later request rejects with UNSUPPORTED in
  // runWhenActivated.
  if (!WCSession::isSupported())
    return;
  auto session = WCSession::defaultSession();
  session->setDelegate(self());
  // Activation is asked for only from notActivated; any other state is left alone, and the outcome
  // arrives in activationDidComplete.
  if (session->activationState() == WCSessionActivationState::notActivated)
    session->activateSession();
}

void WearableBridgeModule::runWhenActivated(Completion completion, Work work) {
  if (!WCSession::isSupported())
    return std::move(completion).reject("UNSUPPORTED", unsupportedMessage);
  auto session = WCSession::defaultSession();
  // Set on every request, as in activateSessionIfNeeded, so the waiting list filled below is
  // drained by this module's activationDidComplete.
  session->setDelegate(self());
  // Held in an optional so that, once moved into the waiting list, the reset marks that it must
  // not also run now.
  std::optional<Waiting> now = Waiting{session, std::move(work), std::move(completion)};
  {
    // The state test and the append are one step against the activation's take: the session
    // reports activated before it calls back, so a request that finds it not activated is in
    // the list before the callback takes the list.
    auto fields = fields_.lock();
    if (session->activationState() != WCSessionActivationState::activated) {
      fields->pendingAfterActivation.push_back(std::move(*now));
      now.reset();
    }
  }
  // Runs outside the lock, because the work locks fields_ itself in storeAndBuildPayload.
  if (now)
    return now->run();
  // A parked request asks for activation only when the session is idle. If activation is already
  // under way, its completion drains the list.
  if (session->activationState() == WCSessionActivationState::notActivated)
    session->activateSession();
}

void WearableBridgeModule::activationDidComplete(WCSession& /*session*/,
                                                 WCSessionActivationState state,
                                                 const std::optional<Error>& error) {
  // A failed or non-activated completion leaves the waiting requests in place; they run at a later
  // successful activation.
  if (state != WCSessionActivationState::activated || error)
    return;
  // Swapped out under the lock and run after its release, oldest first. Requests made from now on
  // find the session activated and run at once.
  auto waiting = std::exchange(fields_.lock()->pendingAfterActivation, {});
  for (auto& request : waiting)
    request.run();
}

void WearableBridgeModule::sessionDidBecomeInactive(WCSession& /*session*/) {}

void WearableBridgeModule::sessionDidDeactivate(WCSession& session) {
  // Re-activates at once. Requests arriving meanwhile are parked and run when
  // activationDidComplete reports activated.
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
  // The reply is sent only after handling and always says ok, whatever action the message held,
  // even none.
  replyHandler(Dictionary{{"status", "ok"}});
}

void WearableBridgeModule::didReceiveUserInfo(WCSession& session, const Dictionary& userInfo) {
  // User-info transfers take the same path as plain messages, with no reply.
  didReceiveMessage(session, userInfo);
}

void WearableBridgeModule::handleWatchMessage(const Dictionary& request) {
  // A message without a text action is ignored, and an unknown action matches none of the branches
  // below.
  const std::string* action = platform::textFor(request, "action");
  if (action == nullptr)
    return;
  if (*action == "refreshSnapshot") {
    bool listening = false;
    {
      auto fields = fields_.lock();
      listening = fields->hasListeners;
      // The test and the flag set are one locked step against listeningStarted. A refresh is
      // therefore either sent now or picked up by the next listener, and never lost between the
      // two.
      if (!listening)
        fields->pendingRefreshRequested = true;
    }
    if (listening)
      sendScriptEvent("refreshRequested");
  } else if (*action == "stopSession") {
    const std::string* sessionId = platform::textFor(request, "sessionId");
    // A stop request without a session id is dropped, as is one that arrives while nobody listens.
    if (sessionId == nullptr)
      return;
    if (isListening())
      sendScriptEvent("sessionStopRequested", textBody("sessionId", *sessionId));
  } else if (*action == "openDeepLink") {
    if (const std::string* deepLink = platform::textFor(request, "deepLink"))
      openDeepLink(*deepLink);
  }
}

void WearableBridgeModule::openDeepLink(const std::string& link) {
  // The link is data: it goes only to the system's open, never to a shell.
  auto url = platform::URL::fromString(link);
  // Text that does not parse as a URL is dropped, with no event.
  if (!url)
    return;
  // The open is posted to the main queue because this runs on the watch framework's queue; the
  // event below can go out before the link is opened.
  platform::mainQueue().async([url = std::move(*url)] {
    if (auto application = platform::sharedApplication())
      application->openURL(url);
  });
  if (isListening())
    sendScriptEvent("openDeepLinkRequested", textBody("deepLink", link));
}

// ---------------------------------------------------------------------------------------------
// Delivery to the watch

Dictionary WearableBridgeModule::storeAndBuildPayload(Delivery& delivery) {
  auto fields = fields_.lock();
  // An absent snapshot keeps the last one, while a present one, even empty, replaces it. A sign-in
  // always replaces both texts, so clearAuthToken's empty SignIn also wipes the stored token.
  if (delivery.snapshotJson)
    fields->lastSnapshotJson = std::move(delivery.snapshotJson);
  if (delivery.signIn) {
    fields->lastAuthToken = std::move(delivery.signIn->token);
    fields->lastApiBaseUrl = std::move(delivery.signIn->apiBaseUrl);
  }
  return applicationContextPayload(*fields, std::move(delivery.syncMessage), delivery.clearAuth);
}

Dictionary WearableBridgeModule::applicationContextPayload(const Fields& fields,
                                                           std::string syncMessage,
                                                           bool clearAuth) {
  // Put in place: a braced list would copy the snapshot twice.
  Dictionary payload;
  // Every payload carries the latest stored snapshot (empty text before the first one), so a
  // status or sign-in push resends it too.
  payload.emplace("snapshotJson", fields.lastSnapshotJson.value_or(""));
  payload.emplace("syncMessage", std::move(syncMessage));
  // For example, after clearAuthToken the payload carries an empty token, an empty base URL and
  // clearAuth true. A later pushWatchStatus finds the stored token empty and sends neither key.
  if (clearAuth) {
    payload.emplace("authToken", "");
    payload.emplace("apiBaseUrl", "");
    payload.emplace("clearAuth", true);
  } else if (!fields.lastAuthToken.empty()) {
    payload.emplace("authToken", fields.lastAuthToken);
    payload.emplace("apiBaseUrl", fields.lastApiBaseUrl);
  }
  return payload;
}

void WearableBridgeModule::deliverToWatch(WCSession& session, Dictionary payload,
                                          const std::string& rejectCode, Completion completion) {
  if (!watchIsThere(session))
    return std::move(completion).reject("NO_WATCH", noWatchMessage);
  auto updateFailure = session.updateApplicationContext(payload);
  // Kept for the message's error handler: once the context has gone out, a failed message still
  // resolves the call.
  bool contextUpdated = !updateFailure;
  // A failed context update is final only when the message route is closed; if the watch is
  // reachable, the message still gets its chance.
  if (updateFailure && !session.isReachable())
    return std::move(completion)
        .reject(rejectCode, updateFailure->localizedDescription, updateFailure);
  // The context was updated but the watch is not reachable, so the context alone counts as the
  // delivery.
  if (!session.isReachable())
    return std::move(completion).resolve();
  // The message is the context with its type; the context is not needed any more.
  payload.insert_or_assign("type", "wearablePayload");
  // The message's two handlers share the call's one completion, so the call settles once even
  // if the framework were to call both. Neither holds the module.
  auto call = std::move(completion).share();
  // Any reply resolves. A failure rejects only when the context update had also failed, for
  // example with SYNC_FAILED and the message error's text.
  session.sendMessage(
      payload, [call](const Dictionary& /*reply*/) { call.resolve(); },
      [call, contextUpdated, rejectCode](Error error) {
        if (contextUpdated)
          call.resolve();
        else
          call.reject(rejectCode, error.localizedDescription, error);
      });
}

void WearableBridgeModule::deliver(WCSession& session, Delivery delivery, Completion completion) {
  auto payload = storeAndBuildPayload(delivery);
  // A clear stores before it looks for the watch: with none there it is done.
  if (delivery.clearAuth && !watchIsThere(session))
    return std::move(completion).resolve();
  // The reject code becomes a std::string at this call and is captured by copy in the error
  // handler, which may run after deliver has returned.
  deliverToWatch(session, std::move(payload), delivery.rejectCode, std::move(completion));
}

void WearableBridgeModule::send(Completion completion, Delivery delivery) {
  // Work runs once, so it hands its delivery on.
  runWhenActivated(std::move(completion), [self = self(), delivery = std::move(delivery)](
                                              WCSession& session, Completion completion) mutable {
    self->deliver(session, std::move(delivery), std::move(completion));
  });
}

void WearableBridgeModule::syncSnapshot(std::optional<std::string> jsonString,
                                        ResolveHandler resolve, RejectHandler reject) {
  // An absent JSON text becomes an empty snapshot that replaces the stored one. pushWatchStatus,
  // by contrast, leaves the stored snapshot as it is.
  send({std::move(resolve), std::move(reject)},
       {.rejectCode = "SYNC_FAILED", .snapshotJson = std::move(jsonString).value_or("")});
}

void WearableBridgeModule::pushWatchStatus(std::optional<std::string> message,
                                           ResolveHandler resolve, RejectHandler reject) {
  send({std::move(resolve), std::move(reject)},
       {.rejectCode = "SYNC_FAILED", .syncMessage = std::move(message).value_or("")});
}

void WearableBridgeModule::syncAuthToken(std::optional<std::string> token,
                                         std::optional<std::string> apiBaseUrl,
                                         ResolveHandler resolve, RejectHandler reject) {
  // Both texts are stored even when empty. Syncing with an absent token therefore stops later
  // payloads from carrying any token.
  send({std::move(resolve), std::move(reject)},
       {.rejectCode = "AUTH_SYNC_FAILED",
        .signIn = SignIn{std::move(token).value_or(""), std::move(apiBaseUrl).value_or("")}});
}

void WearableBridgeModule::clearAuthToken(ResolveHandler resolve, RejectHandler reject) {
  send({std::move(resolve), std::move(reject)},
       {.rejectCode = "AUTH_CLEAR_FAILED", .signIn = SignIn{}, .clearAuth = true});
}

void WearableBridgeModule::isWatchReachable(ResolveHandler resolve, RejectHandler reject) {
  runWhenActivated(
      {std::move(resolve), std::move(reject)}, [](WCSession& session, Completion completion) {
        // Waits for activation like the sends, then always resolves with a boolean: paired and the
        // watch app installed. Reachability itself is not consulted.
        std::move(completion).resolve(session.isPaired() && session.isWatchAppInstalled());
      });
}
