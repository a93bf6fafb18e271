/*
 * Runs the application loop with AppDelegate's registered name as delegate, exiting with its
 * result.
 */
#include <cstdlib>

#include "host/AppDelegate.h"
#include "platform/uikit.h"

int main(int argc, char* argv[]) {
  auto delegateClassName = platform::NSStringFromClass(platform::classOf<AppDelegate>());
  std::exit(platform::UIApplicationMain(argc, argv, std::nullopt, delegateClassName));
}
