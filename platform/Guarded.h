#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

// A value that only its lock reaches: lock() hands out an accessor that holds the lock for as
// long as it lives, so a read or write without the lock does not compile. Let the accessor go
// before calling out (handlers, events, platform calls).
template <class T>
class Guarded {
 public:
  template <class Held>
  class Locked {
   public:
    Held* operator->() const { return value_; }
    Held& operator*() const { return *value_; }

    // Waits on `condition` until `ready(value)` holds; the lock is let go while waiting.
    template <class Ready>
    void wait(std::condition_variable& condition, Ready ready) {
      condition.wait(lock_, [&] { return ready(*value_); });
    }
    // Runs `work` with the lock let go, and takes it again afterwards.
    template <class Work>
    void whileUnlocked(Work work) {
      lock_.unlock();
      work();
      lock_.lock();
    }

   private:
    friend class Guarded;
    Locked(std::unique_lock<std::mutex> lock, Held& value)
        : lock_(std::move(lock)), value_(&value) {}

    std::unique_lock<std::mutex> lock_;
    Held* value_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked<T> lock() { return Locked<T>(std::unique_lock(mutex_), value_); }
  Locked<const T> lock() const { return Locked<const T>(std::unique_lock(mutex_), value_); }
  // None when another thread holds the lock.
  std::optional<Locked<T>> tryLock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
      return std::nullopt;
    return Locked<T>(std::move(lock), value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace platform
