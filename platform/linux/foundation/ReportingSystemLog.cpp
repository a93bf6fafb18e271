/*
 * Echoes each log line to standard error, then reports it as the message.
 */
#include "platform/linux/foundation/ReportingSystemLog.h"

#include <iostream>

#include "platform/linux/Reporter.h"

namespace standin {

void ReportingSystemLog::write(const std::string& line) {
  std::cerr << line + "\n";
  report("log", {{"message", line}});
}

}  // namespace standin
