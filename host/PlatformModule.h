#pragma once

#include <string_view>

#include "platform/module.h"

// Answers the script layer's platform questions.
class PlatformModule : public platform::ScriptModule {
 public:
  // Class-level, from the export unit.
  static std::string_view scriptVisibleName();
  static const platform::ExportedMethodRecord& exportRecord_isMacCatalyst();
  static const platform::ExportedMethodRecord& exportRecord_getDistributionChannel();
  static bool needsMainQueueSetup() { return false; }

  // Whether this is an iPhone or iPad application running on a Mac.
  virtual platform::Value isMacCatalyst();
  virtual platform::Value getDistributionChannel();
};
