#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation.h"
#include "platform/installed.h"

namespace platform {

class Application {
 public:
  virtual ~Application() = default;
  // Opens a URL or file with the system's default handler, empty options and no completion
  // handler; the outcome is not reported. Called on the main queue.
  virtual void openURL(const URL& url) = 0;
};

inline std::shared_ptr<Application> sharedApplication() {
  return Installed<Application>::get();
}

}  // namespace platform

namespace platform {

// Creates the application and its delegate (by class name), runs the application loop on the
// main thread and answers its exit status.
int UIApplicationMain(int argc, char* argv[], std::optional<std::string> principalClassName,
                      std::optional<std::string> delegateClassName);

}  // namespace platform
