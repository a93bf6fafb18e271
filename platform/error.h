#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A platform failure passed back as a value: domain, code and an English description.
struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string localizedDescription;

  bool operator==(const Error&) const = default;
};

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t NSURLErrorCancelled = -999;

// The error a load ends with when it is cancelled.
inline Error urlCancelledError() {
  return {NSURLErrorDomain, NSURLErrorCancelled, "cancelled"};
}

}  // namespace platform
