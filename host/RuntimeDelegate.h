#pragma once

#include "platform/runtime.h"

// Tells the UI runtime where the script bundle lies: resource "main"."jsbundle" of the main
// bundle, and nowhere else.
class RuntimeDelegate : public platform::ScriptRuntimeDelegate {
 public:
  std::optional<platform::URL> bundleURL() override;
  std::optional<platform::URL> sourceURLForBridge(platform::ScriptBridge& bridge) override;
};
