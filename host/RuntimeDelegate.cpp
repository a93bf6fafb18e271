/*
 * Finds resource "main" of type "jsbundle" in the main bundle; the bridge variant ignores its
 * bridge.
 */
#include "host/RuntimeDelegate.h"

std::optional<platform::URL> RuntimeDelegate::bundleURL() {
  auto bundle = platform::mainBundle();
  if (!bundle)
    return std::nullopt;
  return bundle->urlForResource("main", "jsbundle");
}

std::optional<platform::URL> RuntimeDelegate::sourceURLForBridge(
    platform::ScriptBridge& /*bridge*/) {
  return bundleURL();
}
