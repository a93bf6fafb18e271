#pragma once

#include <mutex>

#include "platform/appservices.h"

namespace standin {

// Keeps the device token and reports each one set, as hexadecimal.
class PushMessaging : public platform::PushMessagingClient {
 public:
  std::optional<platform::Data> deviceToken() const override;
  void setDeviceToken(const platform::Data& token) override;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::Data> token_;  // guarded by mutex_
};

}  // namespace standin
