/*
 * Stores the latest device token under a guard and reports each token set as lowercase
 * hexadecimal.
 */
#include "platform/linux/appservices/PushMessaging.h"

#include <utility>

#include "platform/linux/Reporter.h"

namespace standin {

std::optional<platform::Data> PushMessaging::deviceToken() const {
  return *token_.lock();
}

void PushMessaging::setDeviceToken(const platform::Data& token) {
  *token_.lock() = token;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(token.size() * 2);
  for (auto byte : token) {
    // Each byte gives two digits, high nibble first: the byte 0xA7 becomes "a7".
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  report("push.token", {{"hex", std::move(hex)}});
}

}  // namespace standin
