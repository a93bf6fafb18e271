#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/installed.h"
#include "platform/value.h"

namespace standin {

// What a stand-in tells the outside world: an event name and its fields, in order.
using Fields = std::vector<std::pair<std::string, platform::Value>>;

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(std::string_view event, Fields fields) = 0;
};

// Reports through the installed reporter (the console, at start-up); without one, nothing is
// reported.
inline void report(std::string_view event, Fields fields) {
  if (auto reporter = platform::Installed<Reporter>::get())
    reporter->report(event, std::move(fields));
}

}  // namespace standin
