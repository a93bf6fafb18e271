#include "platform/linux/appservices/PushMessaging.h"

#include "platform/linux/Reporter.h"

namespace standin {

std::optional<platform::Data> PushMessaging::deviceToken() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void PushMessaging::setDeviceToken(const platform::Data& token) {
  {
    std::lock_guard lock(mutex_);
    token_ = token;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (auto byte : token) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  report("push.token", {{"hex", hex}});
}

}  // namespace standin
