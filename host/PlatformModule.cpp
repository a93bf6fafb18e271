/*
 * Answers Mac detection through process info; the distribution channel is always "direct".
 */
#include "host/PlatformModule.h"

#include "platform/foundation.h"

platform::Value PlatformModule::isMacCatalyst() {
  return platform::processInfo()->isiOSAppOnMac();
}

platform::Value PlatformModule::getDistributionChannel() {
  return "direct";
}
