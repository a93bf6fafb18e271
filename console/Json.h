#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/value.h"

namespace console {

using Json = nlohmann::ordered_json;

// How deep a line may nest; the line's own object is level 1. Also the deepest value the
// console converts either way, so that nothing it does recurses further.
constexpr int maxNesting = 256;
// What an error line says of a value nested deeper.
std::string tooDeepMessage();

// A line the console cannot do what it asks; becomes one error line.
struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An input line read whole: its value, and the exact JSON text of its top-level "id" (without
// the whitespace between tokens) when it has one.
struct ParsedLine {
  nlohmann::json value;
  std::optional<std::string> idText;
};

// Both throw BadLine for anything but one JSON value: bad JSON, bytes after the value (a NUL
// included) or nesting deeper than maxNesting. parseLine tries parseCommonLine first;
// parseAnyLine is the general path alone, for any line at all.
ParsedLine parseLine(std::string_view text);
ParsedLine parseAnyLine(std::string_view text);

// The four bytes JSON allows between tokens.
inline bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Both throw BadLine for a value nested deeper than maxNesting.
Json toJson(const platform::Value& value);
platform::Value fromJson(const nlohmann::json& json);
// The elements of a JSON array, the members of a JSON object.
platform::Array arrayFromJson(const nlohmann::json& array);
platform::Dictionary dictionaryFromJson(const nlohmann::json& object);
Json toJson(const std::optional<platform::Error>& error);

// Field readers for input lines; each throws BadLine when the field is of the wrong type.
std::string stringField(const nlohmann::json& line, const char* key);
std::optional<std::string> optionalStringField(const nlohmann::json& line, const char* key);
bool boolField(const nlohmann::json& line, const char* key, bool fallback);

// The value named by a string field, one of `choices`; `fallback` when the field is absent.
template <class T>
T choiceField(const nlohmann::json& line, const char* key,
              std::initializer_list<std::pair<const char*, T>> choices,
              std::optional<T> fallback = std::nullopt) {
  if (fallback && !line.contains(key))
    return *fallback;
  auto text = stringField(line, key);
  for (const auto& [name, value] : choices)
    if (text == name)
      return value;
  std::string names;
  for (const auto& choice : choices)
    names += std::string(names.empty() ? "" : ", ") + choice.first;
  throw BadLine(std::string("\"") + key + "\" must be one of " + names);
}

}  // namespace console
