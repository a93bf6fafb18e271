/*
 * One object plays both the connectivity entry point and its default session, handing itself out
 * through shared_from_this, so it must be owned by a shared_ptr. All answers and records sit
 * behind one mutex. Every session query appends its name to asked_ before answering, so tests can
 * compare the exact order of questions. Sent messages keep their reply and error handlers until
 * takeMessages hands them over, and the delegate hears of activation only through
 * completeActivation, so the code under test gets no outcome until the test triggers it.
 */
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit.h"
#include "platform/watch.h"

// A watch framework that records what was asked of it, in order, and answers as a test sets
// it up. Activation outcomes, requests and message outcomes are delivered when the test says,
// on the test's own thread.
class FakeWatchSession : public platform::WatchConnectivity,
                         public platform::WCSession,
                         public std::enable_shared_from_this<FakeWatchSession> {
 public:
  using State = platform::WCSessionActivationState;

  // One sendMessage call: the dictionary that was sent and the two handlers that came with it.
  // Calling one of the handlers plays the watch's answer.
  struct SentMessage {
    platform::Dictionary message;
    ReplyHandler reply;
    ErrorHandler error;
  };

  // Set-up.
  void setSupported(bool value) {
    with([&] { supported_ = value; });
  }
  void setState(State value) {
    with([&] { state_ = value; });
  }
  void setPaired(bool value) {
    with([&] { paired_ = value; });
  }
  void setReachable(bool value) {
    with([&] { reachable_ = value; });
  }
  // Answers for the next isReachable questions, one each; then setReachable's value again.
  void setReachableAnswers(std::deque<bool> answers) {
    with([&] { reachableAnswers_ = std::move(answers); });
  }
  void setAppInstalled(bool value) {
    with([&] { appInstalled_ = value; });
  }
  void failContextUpdates(std::optional<platform::Error> failure) {
    with([&] { contextFailure_ = std::move(failure); });
  }

  // What was asked, in order ("setDelegate", "activationState", "activateSession", "isPaired",
  // "isReachable", "isWatchAppInstalled", "updateApplicationContext", "sendMessage").
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The same without the gate's own questions (setDelegate, activationState).
  std::vector<std::string> deliverySteps() const {
    std::vector<std::string> steps;
    for (auto& step : asked())
      if (step != "setDelegate" && step != "activationState")
        steps.push_back(step);
    return steps;
  }
  // Counts exact matches: if asked() is {isPaired, isReachable, isReachable}, then
  // count("isReachable") is 2.
  long count(const std::string& step) const {
    long n = 0;
    for (auto& each : asked())
      n += each == step;
    return n;
  }
  void clearAsked() {
    with([&] { asked_.clear(); });
  }
  std::vector<platform::Dictionary> contexts() const {
    std::lock_guard lock(mutex_);
    return contexts_;
  }
  std::vector<platform::Dictionary> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<platform::Dictionary> sent;
    for (auto& each : sent_)
      sent.push_back(each.message);
    return sent;
  }
  // Takes the handlers of the messages sent so far.
  std::vector<SentMessage> takeMessages() {
    std::lock_guard lock(mutex_);
    // Empties sent_, so each message is handed out once; messages() then returns nothing until
    // more are sent.
    return std::exchange(sent_, {});
  }

  // The framework's side: sets the state, then tells the delegate.
  void completeActivation(State state, std::optional<platform::Error> error = std::nullopt) {
    // The state is set before the delegate runs, so activationDidComplete reading activationState
    // sees the new value. No lock is held during the callback, because setState and delegate()
    // each lock only briefly, so the delegate can call back into the session. With no delegate, or
    // an expired one, only the state changes.
    setState(state);
    if (auto listener = delegate())
      listener->activationDidComplete(*this, state, error);
  }

  // platform::WatchConnectivity
  bool isSupported() const override {
    std::lock_guard lock(mutex_);
    return supported_;
  }
  // Needs shared ownership: on an object not held by a shared_ptr, shared_from_this throws
  // std::bad_weak_ptr.
  std::shared_ptr<platform::WCSession> defaultSession() override { return shared_from_this(); }

  // platform::WCSession
  void setDelegate(std::weak_ptr<platform::WCSessionDelegate> delegate) override {
    std::lock_guard lock(mutex_);
    asked_.push_back("setDelegate");
    delegate_ = std::move(delegate);
  }
  // Not recorded in asked_; returns null once the delegate has expired.
  std::shared_ptr<platform::WCSessionDelegate> delegate() const override {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
  }
  State activationState() const override {
    std::lock_guard lock(mutex_);
    // Recorded even though the method is const, which is why asked_ is mutable.
    asked_.push_back("activationState");
    return state_;
  }
  void activateSession() override {
    // Only records the request; the state stays unchanged until completeActivation.
    with([&] { asked_.push_back("activateSession"); });
  }
  bool isPaired() const override {
    std::lock_guard lock(mutex_);
    asked_.push_back("isPaired");
    return paired_;
  }
  bool isReachable() const override {
    std::lock_guard lock(mutex_);
    asked_.push_back("isReachable");
    // Each call takes one queued answer, and once the queue is empty reachable_ answers. With
    // answers {true, false} and reachable_ false, three calls give true, false, false.
    if (reachableAnswers_.empty())
      return reachable_;
    bool answer = reachableAnswers_.front();
    reachableAnswers_.pop_front();
    return answer;
  }
  bool isWatchAppInstalled() const override {
    std::lock_guard lock(mutex_);
    asked_.push_back("isWatchAppInstalled");
    return appInstalled_;
  }
  std::optional<platform::Error> updateApplicationContext(
      const platform::Dictionary& context) override {
    std::lock_guard lock(mutex_);
    asked_.push_back("updateApplicationContext");
    // While a failure is set, no context is stored and every call returns that same error until
    // failContextUpdates(nullopt).
    if (contextFailure_)
      return contextFailure_;
    contexts_.push_back(context);
    return std::nullopt;
  }
  void sendMessage(const platform::Dictionary& message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override {
    std::lock_guard lock(mutex_);
    asked_.push_back("sendMessage");
    // The handlers are stored, not called, so the message stays unanswered until the test takes
    // and answers it.
    sent_.push_back({message, std::move(replyHandler), std::move(errorHandler)});
  }

 private:
  // Runs the change under mutex_ before the setter returns, which lets the setters' by-reference
  // lambdas use their arguments safely.
  template <class F>
  void with(F&& change) {
    std::lock_guard lock(mutex_);
    change();
  }

  mutable std::mutex mutex_;
  bool supported_ = true;
  State state_ = State::notActivated;
  bool paired_ = false;
  bool reachable_ = false;
  // Mutable because the const isReachable pops answers from it.
  mutable std::deque<bool> reachableAnswers_;
  bool appInstalled_ = false;
  std::optional<platform::Error> contextFailure_;
  std::weak_ptr<platform::WCSessionDelegate> delegate_;
  mutable std::vector<std::string> asked_;
  std::vector<platform::Dictionary> contexts_;
  std::vector<SentMessage> sent_;
};
