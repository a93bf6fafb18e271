#pragma once

#include <optional>
#include <string_view>

#include "console/Json.h"

namespace console {

// The lines the console reads nearly always are: one well-formed JSON object of moderate size,
// with a scalar "id" if any. This reads them with simdjson, several times faster than the
// general parser, into the same value and id text that parseLine gives. Anything else (bad
// JSON, another top-level value, an object or array id, a number beyond the range of a 64-bit
// integer or of a double, nesting past maxNesting, a long line) is none, for parseLine's
// general path to read and, where it must, refuse with its message.
std::optional<ParsedLine> parseCommonLine(std::string_view text);

}  // namespace console
