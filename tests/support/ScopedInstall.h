#pragma once

#include <memory>
#include <vector>

#include "platform/installed.h"

// The one way tests install an implementation of a platform role: for the life of this object,
// after which the previous one is back. Install while none of the test's threads runs.
template <class Role>
class ScopedInstall {
 public:
  explicit ScopedInstall(std::shared_ptr<Role> implementation)
      : previous_(platform::Installed<Role>::get()) {
    platform::Installed<Role>::install(std::move(implementation));
  }
  ~ScopedInstall() { platform::Installed<Role>::install(previous_); }
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

 private:
  std::shared_ptr<Role> previous_;
};

// Several scoped installs, undone in reverse order when the test ends.
class InstalledFakes {
 public:
  InstalledFakes() = default;
  InstalledFakes(const InstalledFakes&) = delete;
  InstalledFakes& operator=(const InstalledFakes&) = delete;
  ~InstalledFakes() {
    while (!installs_.empty())
      installs_.pop_back();
  }

  template <class Role, class Fake>
  std::shared_ptr<Fake> install(std::shared_ptr<Fake> fake) {
    installs_.push_back(std::make_shared<ScopedInstall<Role>>(fake));
    return fake;
  }

 private:
  std::vector<std::shared_ptr<void>> installs_;
};
