#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/value.h"

namespace console {

// How deep a line may nest; the line's own object is level 1. Also the deepest value the
// console writes, so that nothing it does recurses further.
constexpr int maxNesting = 256;
// The longest input line, newline excluded. The largest real line, a watch context or snapshot,
// is far smaller; the bound keeps what one line can take of memory small.
constexpr std::size_t maxLineLength = std::size_t{4} << 20;

// What an error line says of a value nested deeper than maxNesting.
std::string tooDeepMessage();

// A line the console cannot do what it asks; becomes one error line.
struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An input line, read in one pass: its value, with a top-level "id" taken out of it.
struct InputLine {
  platform::Value value;
  std::optional<platform::CallId> id;
  // Why the line's "id" cannot be echoed (a Boolean, null, an object, an array, an integer
  // past 64 bits); then `id` is none.
  std::optional<std::string> idFault;
};

// Throws BadLine for anything but one JSON value: bad JSON, bytes after the value (a NUL
// included), nesting deeper than maxNesting or a number out of a double's range.
InputLine readInputLine(std::string_view text);

}  // namespace console
