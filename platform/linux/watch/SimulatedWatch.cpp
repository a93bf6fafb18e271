#include "platform/linux/watch/SimulatedWatch.h"

#include <utility>

namespace standin {

using platform::Dictionary;
using platform::WCSessionActivationState;

SimulatedWatch::SimulatedWatch(Reporter& reporter)
    : reporter_(reporter), queue_(platform::makeSerialQueue("watch")) {}

bool SimulatedWatch::isSupported() const {
  return state_.lock()->supported;
}

std::shared_ptr<platform::WCSession> SimulatedWatch::defaultSession() {
  return shared_from_this();
}

void SimulatedWatch::setDelegate(std::weak_ptr<platform::WCSessionDelegate> delegate) {
  state_.lock()->delegate = std::move(delegate);
}

std::shared_ptr<platform::WCSessionDelegate> SimulatedWatch::delegate() const {
  return state_.lock()->delegate.lock();
}

WCSessionActivationState SimulatedWatch::activationState() const {
  return state_.lock()->activation;
}

void SimulatedWatch::activateSession() {
  reporter_.report("watch.activate", {});
  // The lock is dropped before queueing. The captured shared_from_this keeps the watch alive until
  // the block runs, so the watch must be owned by a shared_ptr.
  if (state_.lock()->autoActivation)
    queue_->async([self = shared_from_this()] {
      self->finishActivation(WCSessionActivationState::activated, std::nullopt);
    });
}

bool SimulatedWatch::isPaired() const {
  return state_.lock()->paired;
}

bool SimulatedWatch::isReachable() const {
  return state_.lock()->reachable;
}

bool SimulatedWatch::isWatchAppInstalled() const {
  return state_.lock()->appInstalled;
}

std::optional<platform::Error> SimulatedWatch::updateApplicationContext(const Dictionary& context) {
  // The failure is copied out of the State, so the lock is released before the reporter is called.
  auto contextFailure = state_.lock()->contextFailure;
  if (contextFailure) {
    reporter_.report("watch.context", {{"payload", context}, {"failed", true}});
    return failure(*contextFailure);
  }
  reporter_.report("watch.context", {{"payload", context}});
  return std::nullopt;
}

void SimulatedWatch::sendMessage(const Dictionary& message, ReplyHandler replyHandler,
                                 ErrorHandler errorHandler) {
  reporter_.report("watch.message", {{"payload", message}});
  HeldMessage sent{std::move(replyHandler), std::move(errorHandler)};
  // The outcome is read under the same lock as the hold check. Holding it by shared pointer keeps
  // this outcome valid even if set replaces it before the queued block runs.
  std::shared_ptr<const MessageOutcome> outcome;
  {
    auto state = state_.lock();
    outcome = state->messageOutcome;
    if (outcome->kind == MessageOutcome::Kind::hold) {
      state->held.push_back(std::move(sent));
      return;
    }
  }
  // Settling is queued, so the reply or error handler runs on the watch queue and never inside the
  // caller's sendMessage.
  queue_->async(
      [sent = std::move(sent), outcome = std::move(outcome)]() mutable { settle(sent, *outcome); });
}

void SimulatedWatch::set(WatchSettings settings) {
  auto state = state_.lock();
  if (settings.supported)
    state->supported = *settings.supported;
  if (settings.paired)
    state->paired = *settings.paired;
  if (settings.reachable)
    state->reachable = *settings.reachable;
  if (settings.appInstalled)
    state->appInstalled = *settings.appInstalled;
  if (settings.autoActivation)
    state->autoActivation = *settings.autoActivation;
  if (settings.contextFailure)
    state->contextFailure = std::move(*settings.contextFailure);
  if (settings.message)
    state->messageOutcome = std::make_shared<const MessageOutcome>(std::move(*settings.message));
}

void SimulatedWatch::completeActivation(WCSessionActivationState state,
                                        std::optional<std::string> error) {
  // Capturing by reference is valid only because sync waits until the block has run.
  queue_->sync([&] { finishActivation(state, std::move(error)); });
}

void SimulatedWatch::finishActivation(WCSessionActivationState state,
                                      std::optional<std::string> error) {
  // The activation state is stored before the delegate hears of it, so activationState() inside
  // the callback already answers the new state. The lock ends with this statement, before
  // delegate() locks again.
  state_.lock()->activation = state;
  std::optional<platform::Error> outcome;
  if (error)
    outcome = failure(*error);
  if (auto listener = delegate())
    listener->activationDidComplete(*this, state, outcome);
}

void SimulatedWatch::becomeInactive() {
  queue_->sync([&] {
    state_.lock()->activation = WCSessionActivationState::inactive;
    if (auto listener = delegate())
      listener->sessionDidBecomeInactive(*this);
  });
}

void SimulatedWatch::deactivate() {
  queue_->sync([&] {
    state_.lock()->activation = WCSessionActivationState::notActivated;
    if (auto listener = delegate())
      listener->sessionDidDeactivate(*this);
  });
}

void SimulatedWatch::request(RequestVia via, const Dictionary& body) {
  queue_->sync([&] {
    auto listener = delegate();
    if (!listener)
      return;  // nobody has taken the session yet: the request is lost
    switch (via) {
      case RequestVia::message:
        listener->didReceiveMessage(*this, body);
        break;
      case RequestVia::messageWithReply:
        listener->didReceiveMessageWithReply(
            *this, body, [self = shared_from_this()](Dictionary reply) {
              self->reporter_.report("watch.reply", {{"reply", std::move(reply)}});
            });
        break;
      case RequestVia::userInfo:
        listener->didReceiveUserInfo(*this, body);
        break;
    }
  });
}

void SimulatedWatch::releaseMessages(const MessageOutcome& outcome) {
  // The held list is taken out under the lock and settled outside it, so the handlers run without
  // the state lock. Messages held after this wait for the next release.
  auto released = std::exchange(state_.lock()->held, {});
  queue_->sync([&] {
    for (auto& message : released)
      settle(message, outcome);
  });
}

platform::Error SimulatedWatch::failure(const std::string& description) {
  // Every simulated failure shares this domain and code; only the description differs.
  return platform::Error{platform::WCErrorDomain, 7001, description};
}

void SimulatedWatch::settle(HeldMessage& message, const MessageOutcome& outcome) {
  // A fail outcome calls only the error handler; any other kind calls only the reply handler.
  if (outcome.kind == MessageOutcome::Kind::fail)
    message.error(failure(outcome.failure));
  else
    message.reply(outcome.reply);
}

}  // namespace standin
