#pragma once

#include <memory>
#include <optional>

#include "platform/foundation.h"
#include "platform/installed.h"

namespace platform {

// The app-services SDK's configured app.
class AppServicesApp {
 public:
  virtual ~AppServicesApp() = default;
};

// The SDK's entry: its default app, configured once from the application's own settings.
class AppServicesCore {
 public:
  class Implementation {
   public:
    virtual ~Implementation() = default;
    virtual std::shared_ptr<AppServicesApp> defaultApp() = 0;
    virtual void configure() = 0;
  };

  // None until configured.
  static std::shared_ptr<AppServicesApp> defaultApp() {
    auto implementation = Installed<Implementation>::get();
    return implementation ? implementation->defaultApp() : nullptr;
  }
  static void configure() {
    if (auto implementation = Installed<Implementation>::get())
      implementation->configure();
  }
};

// The SDK's push-messaging client; it keeps the device token for remote notifications.
class PushMessagingClient {
 public:
  virtual ~PushMessagingClient() = default;
  virtual std::optional<Data> deviceToken() const = 0;
  virtual void setDeviceToken(const Data& token) = 0;

  // The shared client.
  static std::shared_ptr<PushMessagingClient> messaging() {
    return Installed<PushMessagingClient>::get();
  }
};

}  // namespace platform
