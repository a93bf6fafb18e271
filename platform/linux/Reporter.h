#pragma once

#include <initializer_list>
#include <string_view>
#include <variant>

#include "platform/installed.h"
#include "platform/value.h"

namespace standin {

// One field of a report: its name and its value, lent for the call only, so that a large value
// (link options, a watch payload, launch options) is written from where it is, never copied.
class Field {
 public:
  Field(std::string_view name, const platform::Value& value) : name_(name), value_(&value) {}
  Field(std::string_view name, const platform::Dictionary& dictionary)
      : name_(name), value_(&dictionary) {}

  std::string_view name() const { return name_; }
  const std::variant<const platform::Value*, const platform::Dictionary*>& value() const {
    return value_;
  }

 private:
  std::string_view name_;
  std::variant<const platform::Value*, const platform::Dictionary*> value_;
};

// What a stand-in tells the outside world: an event name and its fields, in order.
using Fields = std::initializer_list<Field>;

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(std::string_view event, Fields fields) = 0;
};

// Reports through the installed reporter (the console, at start-up); without one, nothing is
// reported.
inline void report(std::string_view event, Fields fields) {
  if (auto reporter = platform::Installed<Reporter>::get())
    reporter->report(event, fields);
}

}  // namespace standin
