#include <cstdlib>

#include "platform/uikit.h"

int main(int argc, char* argv[]) {
  std::exit(platform::UIApplicationMain(argc, argv, std::nullopt, "AppDelegate"));
}
