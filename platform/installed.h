#pragma once

#include <memory>
#include <mutex>

namespace platform {

// The process-wide implementation of one platform role (the main bundle, the default
// notification centre, ...). Start-up installs the Linux stand-in; tests install fakes.
template <class Role>
class Installed {
 public:
  static void install(std::shared_ptr<Role> implementation) {
    std::lock_guard lock(mutex_);
    current_ = std::move(implementation);
  }

  static std::shared_ptr<Role> get() {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::shared_ptr<Role> current_;
};

}  // namespace platform
