#include "platform/linux/watch/SimulatedWatch.h"

#include <utility>

namespace standin {

using platform::Dictionary;
using platform::WCSessionActivationState;

SimulatedWatch::SimulatedWatch(Reporter& reporter)
    : reporter_(reporter), queue_(platform::makeSerialQueue("watch")) {}

bool SimulatedWatch::isSupported() const {
  std::lock_guard lock(mutex_);
  return supported_;
}

std::shared_ptr<platform::WCSession> SimulatedWatch::defaultSession() {
  return shared_from_this();
}

void SimulatedWatch::setDelegate(std::weak_ptr<platform::WCSessionDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<platform::WCSessionDelegate> SimulatedWatch::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

WCSessionActivationState SimulatedWatch::activationState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SimulatedWatch::activateSession() {
  reporter_.report("watch.activate", {});
  bool automatic = false;
  {
    std::lock_guard lock(mutex_);
    automatic = autoActivation_;
  }
  if (automatic)
    queue_->async([self = shared_from_this()] {
      self->finishActivation(WCSessionActivationState::activated, std::nullopt);
    });
}

bool SimulatedWatch::isPaired() const {
  std::lock_guard lock(mutex_);
  return paired_;
}

bool SimulatedWatch::isReachable() const {
  std::lock_guard lock(mutex_);
  return reachable_;
}

bool SimulatedWatch::isWatchAppInstalled() const {
  std::lock_guard lock(mutex_);
  return appInstalled_;
}

std::optional<platform::Error> SimulatedWatch::updateApplicationContext(const Dictionary& context) {
  std::optional<std::string> contextFailure;
  {
    std::lock_guard lock(mutex_);
    contextFailure = contextFailure_;
  }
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
  MessageOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = messageOutcome_;
    if (outcome.kind == MessageOutcome::Kind::hold) {
      held_.push_back(std::move(sent));
      return;
    }
  }
  queue_->async([sent = std::move(sent), outcome]() mutable { settle(sent, outcome); });
}

void SimulatedWatch::set(const WatchSettings& settings) {
  std::lock_guard lock(mutex_);
  if (settings.supported)
    supported_ = *settings.supported;
  if (settings.paired)
    paired_ = *settings.paired;
  if (settings.reachable)
    reachable_ = *settings.reachable;
  if (settings.appInstalled)
    appInstalled_ = *settings.appInstalled;
  if (settings.autoActivation)
    autoActivation_ = *settings.autoActivation;
  if (settings.contextFailure)
    contextFailure_ = *settings.contextFailure;
  if (settings.message)
    messageOutcome_ = *settings.message;
}

void SimulatedWatch::completeActivation(WCSessionActivationState state,
                                        std::optional<std::string> error) {
  queue_->sync([&] { finishActivation(state, std::move(error)); });
}

void SimulatedWatch::finishActivation(WCSessionActivationState state,
                                      std::optional<std::string> error) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  std::optional<platform::Error> outcome;
  if (error)
    outcome = failure(*error);
  if (auto listener = delegate())
    listener->activationDidComplete(*this, state, outcome);
}

void SimulatedWatch::becomeInactive() {
  queue_->sync([&] {
    {
      std::lock_guard lock(mutex_);
      state_ = WCSessionActivationState::inactive;
    }
    if (auto listener = delegate())
      listener->sessionDidBecomeInactive(*this);
  });
}

void SimulatedWatch::deactivate() {
  queue_->sync([&] {
    {
      std::lock_guard lock(mutex_);
      state_ = WCSessionActivationState::notActivated;
    }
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
  std::vector<HeldMessage> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(held_);
  }
  queue_->sync([&] {
    for (auto& message : released)
      settle(message, outcome);
  });
}

platform::Error SimulatedWatch::failure(const std::string& description) {
  return platform::Error{platform::WCErrorDomain, 7001, description};
}

void SimulatedWatch::settle(HeldMessage& message, const MessageOutcome& outcome) {
  if (outcome.kind == MessageOutcome::Kind::fail)
    message.error(failure(outcome.failure));
  else
    message.reply(outcome.reply);
}

}  // namespace standin
