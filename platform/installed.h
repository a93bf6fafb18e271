#pragma once

#include <atomic>
#include <memory>

namespace platform {

// The process-wide implementation of one platform role (the main bundle, the default
// notification centre, ...). Start-up installs the Linux stand-ins before any other thread
// runs; tests install fakes while none of their threads runs. Reading takes no lock: a read is
// one atomic load. Nothing installed is ever destroyed, not even by exit, so a thread that
// still runs while the process ends never meets a destroyed service.
template <class Role>
class Installed {
 public:
  static void install(std::shared_ptr<Role> implementation) {
    // The slot it replaces is kept, reachable from the new one: a reader may still hold it.
    auto* slot = new Slot{std::move(implementation), current_.load(std::memory_order_relaxed)};
    current_.store(slot, std::memory_order_release);
  }

  static std::shared_ptr<Role> get() {
    const Slot* slot = current_.load(std::memory_order_acquire);
    return slot ? slot->implementation : nullptr;
  }

 private:
  struct Slot {
    const std::shared_ptr<Role> implementation;
    const Slot* const replaced;
  };

  static inline std::atomic<const Slot*> current_{nullptr};
};

}  // namespace platform
