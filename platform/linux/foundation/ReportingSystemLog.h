#pragma once

#include "platform/foundation.h"

namespace standin {

// Writes each line to standard error and reports it as a "log" line.
class ReportingSystemLog : public platform::SystemLog {
 public:
  void write(const std::string& line) override;
};

}  // namespace standin
