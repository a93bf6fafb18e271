#include "platform/linux/dispatch/NeededThread.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace standin {

void startNeededThread(const char* role, std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& failure) {
    endForMissingThread(role, failure.what());
  }
}

void endForMissingThread(const char* role, const char* why) {
  std::fprintf(stderr, "tessavore-host: cannot start the %s: %s\n", role, why);
  std::fflush(stderr);
  // Other threads may be anywhere, library code included: nothing is torn down beneath them.
  std::_Exit(threadStartFailureStatus);
}

}  // namespace standin
