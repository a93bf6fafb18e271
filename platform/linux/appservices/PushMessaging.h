#pragma once

#include "platform/Guarded.h"
#include "platform/appservices.h"

namespace standin {

// Keeps the device token and reports each one set, as hexadecimal.
class PushMessaging : public platform::PushMessagingClient {
 public:
  std::optional<platform::Data> deviceToken() const override;
  void setDeviceToken(const platform::Data& token) override;

 private:
  platform::Guarded<std::optional<platform::Data>> token_;
};

}  // namespace standin
