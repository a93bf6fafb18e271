#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/LineContract.h"
#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/value.h"

namespace console {

// An input line, read in one pass: its value, with its top-level "op" and "id" taken out of it.
struct InputLine {
  platform::Value value;
  // The top-level "op" when it is a string.
  std::optional<std::string> op;
  std::optional<platform::CallId> id;
  // Why the line's "id" cannot be echoed (a Boolean, null, an object, an array, an integer
  // past 64 bits); then `id` is none.
  std::optional<std::string> idFault;
  // Why the line could not be read to its end: bad JSON, bytes after the value (a NUL
  // included), nesting deeper than maxNesting or a number out of a double's range. Then `value`
  // is none, and `op` and `id` are those read before the fault, if any.
  std::optional<std::string> failure;
};

InputLine readInputLine(std::string_view text);

}  // namespace console
