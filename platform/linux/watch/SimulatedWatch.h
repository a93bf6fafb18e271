#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Guarded.h"
#include "platform/dispatch.h"
#include "platform/linux/Reporter.h"
#include "platform/watch.h"

namespace standin {

// How the simulated watch answers an immediate message.
struct MessageOutcome {
  enum class Kind { reply, fail, hold };
  Kind kind = Kind::reply;
  platform::Dictionary reply{};  // kind reply
  std::string failure{};         // kind fail: the error's description
};

// What watch.set changes; unset fields stay as they are.
struct WatchSettings {
  std::optional<bool> supported;
  std::optional<bool> paired;
  std::optional<bool> reachable;
  std::optional<bool> appInstalled;
  std::optional<bool> autoActivation;
  std::optional<std::optional<std::string>> contextFailure;  // none inside: updates succeed
  std::optional<MessageOutcome> message;
};

enum class RequestVia { message, messageWithReply, userInfo };

// The desktop has no watch: a session played by the console. Not supported until told; once
// asked, activation completes at once on the watch queue (or waits for completeActivation).
// Delegate callbacks and message handlers run on the watch's own serial queue.
class SimulatedWatch : public platform::WatchConnectivity,
                       public platform::WCSession,
                       public std::enable_shared_from_this<SimulatedWatch> {
 public:
  explicit SimulatedWatch(Reporter& reporter);

  // platform::WatchConnectivity
  bool isSupported() const override;
  std::shared_ptr<platform::WCSession> defaultSession() override;

  // platform::WCSession
  void setDelegate(std::weak_ptr<platform::WCSessionDelegate> delegate) override;
  std::shared_ptr<platform::WCSessionDelegate> delegate() const override;
  platform::WCSessionActivationState activationState() const override;
  void activateSession() override;
  bool isPaired() const override;
  bool isReachable() const override;
  bool isWatchAppInstalled() const override;
  std::optional<platform::Error> updateApplicationContext(
      const platform::Dictionary& context) override;
  void sendMessage(const platform::Dictionary& message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override;

  // The world's side. Each waits until what it starts on the watch queue has run.
  void set(WatchSettings settings);
  void completeActivation(platform::WCSessionActivationState state,
                          std::optional<std::string> error);
  void becomeInactive();
  void deactivate();
  void request(RequestVia via, const platform::Dictionary& body);
  // Settles every held message with the outcome (reply or fail).
  void releaseMessages(const MessageOutcome& outcome);

 private:
  struct HeldMessage {
    ReplyHandler reply;
    ErrorHandler error;
  };

  static platform::Error failure(const std::string& description);
  static void settle(HeldMessage& message, const MessageOutcome& outcome);
  // Sets the state, then tells the delegate; runs on the watch queue.
  void finishActivation(platform::WCSessionActivationState state, std::optional<std::string> error);

  Reporter& reporter_;
  std::shared_ptr<platform::DispatchQueue> queue_;

  struct State {
    bool supported = false;
    bool paired = false;
    bool reachable = false;
    bool appInstalled = false;
    bool autoActivation = true;
    std::optional<std::string> contextFailure;
    // Shared with the messages on their way, so that none copies it: a reply may be as large
    // as a line, and every message would otherwise carry its own copy.
    std::shared_ptr<const MessageOutcome> messageOutcome = std::make_shared<MessageOutcome>();
    platform::WCSessionActivationState activation =
        platform::WCSessionActivationState::notActivated;
    std::weak_ptr<platform::WCSessionDelegate> delegate;
    std::vector<HeldMessage> held;
  };
  platform::Guarded<State> state_;
};

}  // namespace standin
