#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/error.h"
#include "platform/installed.h"
#include "platform/value.h"

namespace platform {

enum class WCSessionActivationState : int { notActivated = 0, inactive = 1, activated = 2 };

class WCSession;

// What the session tells its delegate, on a queue of the watch framework's own.
class WCSessionDelegate {
 public:
  using ReplyHandler = std::function<void(Dictionary reply)>;

  virtual ~WCSessionDelegate() = default;
  virtual void activationDidComplete(WCSession& session, WCSessionActivationState state,
                                     const std::optional<Error>& error) = 0;
  virtual void sessionDidBecomeInactive(WCSession& session) = 0;
  virtual void sessionDidDeactivate(WCSession& session) = 0;
  virtual void didReceiveMessage(WCSession& session, const Dictionary& message) = 0;
  virtual void didReceiveMessageWithReply(WCSession& session, const Dictionary& message,
                                          ReplyHandler replyHandler) = 0;
  virtual void didReceiveUserInfo(WCSession& session, const Dictionary& userInfo) = 0;
};

// The channel to the paired watch.
class WCSession {
 public:
  // The reply is lent: the watch may answer many messages with one reply.
  using ReplyHandler = std::function<void(const Dictionary& reply)>;
  using ErrorHandler = std::function<void(Error error)>;

  virtual ~WCSession() = default;

  // Whether this device has the watch framework at all; false when none is installed.
  static bool isSupported();
  // The shared session; none when nothing is installed.
  static std::shared_ptr<WCSession> defaultSession();

  // The session holds its delegate weakly.
  virtual void setDelegate(std::weak_ptr<WCSessionDelegate> delegate) = 0;
  virtual std::shared_ptr<WCSessionDelegate> delegate() const = 0;
  virtual WCSessionActivationState activationState() const = 0;
  // Asks for activation; the outcome comes later through the delegate.
  virtual void activateSession() = 0;
  virtual bool isPaired() const = 0;
  virtual bool isReachable() const = 0;
  virtual bool isWatchAppInstalled() const = 0;
  // Replaces the context the watch receives; answers none on success, else the failure.
  virtual std::optional<Error> updateApplicationContext(const Dictionary& context) = 0;
  // Exactly one of the two handlers is called once, later, on a queue of the framework's own.
  virtual void sendMessage(const Dictionary& message, ReplyHandler replyHandler,
                           ErrorHandler errorHandler) = 0;
};

// The watch framework of the device: the class-level side of WCSession.
class WatchConnectivity {
 public:
  virtual ~WatchConnectivity() = default;
  virtual bool isSupported() const = 0;
  virtual std::shared_ptr<WCSession> defaultSession() = 0;
};

inline bool WCSession::isSupported() {
  auto framework = Installed<WatchConnectivity>::get();
  return framework && framework->isSupported();
}

inline std::shared_ptr<WCSession> WCSession::defaultSession() {
  auto framework = Installed<WatchConnectivity>::get();
  return framework ? framework->defaultSession() : nullptr;
}

inline constexpr const char* WCErrorDomain = "WCErrorDomain";

}  // namespace platform
