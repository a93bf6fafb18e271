#pragma once

#include "platform/foundation.h"

namespace standin {

// A Linux process is never an iPhone or iPad application running on a Mac.
class LinuxProcessInfo : public platform::ProcessInfo {
 public:
  bool isiOSAppOnMac() const override { return false; }
};

}  // namespace standin
