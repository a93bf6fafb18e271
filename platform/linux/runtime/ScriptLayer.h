#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/error.h"
#include "platform/module.h"
#include "platform/value.h"

namespace platform {

// What the runtime hands back with each report of a call: the id the script layer gave it, a
// text or a number (an integer anywhere in the signed and unsigned 64-bit ranges, or a real).
using CallId = std::variant<std::string, std::int64_t, std::uint64_t, double>;

// The script layer, as the runtime reports to it.
class ScriptLayer {
 public:
  virtual ~ScriptLayer() = default;
  virtual void returned(const CallId& id, const Value& value) = 0;
  virtual void resolved(const CallId& id, const Value& value) = 0;
  virtual void rejected(const CallId& id, const std::optional<std::string>& code,
                        const std::optional<std::string>& message,
                        const std::optional<Error>& error) = 0;
  virtual void event(const std::string& module, const std::string& name,
                     const std::optional<Dictionary>& body) = 0;
  // Something the runtime refused or a rule a module broke (a pair settled twice, ...).
  virtual void fault(const std::string& message, const std::optional<CallId>& id) = 0;
};

}  // namespace platform
