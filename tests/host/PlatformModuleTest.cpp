#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <mutex>

#include "host/PlatformModule.h"
#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "tests/support/ScopedInstall.h"

namespace {

// Counts the mutex locks the calling thread takes while `countingLocks` is set. Every lock of
// this binary goes through the wrapper below, which then takes the real one.
thread_local bool countingLocks = false;
thread_local int locksTaken = 0;

using LockFunction = int (*)(pthread_mutex_t*);
LockFunction realLock = nullptr;

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (countingLocks)
    ++locksTaken;
  auto lock = __atomic_load_n(&realLock, __ATOMIC_ACQUIRE);
  if (!lock) {
    lock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    __atomic_store_n(&realLock, lock, __ATOMIC_RELEASE);
  }
  return lock(mutex);
}

namespace {

TEST(PlatformModuleTest, IsMacCatalystIsFalseAndTakesNoLock) {
  ScopedInstall<platform::ProcessInfo> processInfo(std::make_shared<standin::LinuxProcessInfo>());
  PlatformModule module;

  countingLocks = true;
  locksTaken = 0;
  auto answer = module.isMacCatalyst();
  countingLocks = false;

  EXPECT_EQ(answer, platform::Value(false));
  EXPECT_EQ(locksTaken, 0);
}

TEST(PlatformModuleTest, TheLockCounterSeesALock) {
  // Guards the test above against a counter that sees nothing.
  std::mutex mutex;
  countingLocks = true;
  locksTaken = 0;
  mutex.lock();
  countingLocks = false;
  mutex.unlock();
  EXPECT_EQ(locksTaken, 1);
}

}  // namespace
