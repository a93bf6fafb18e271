#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/value.h"

namespace console {

using Json = nlohmann::ordered_json;

Json toJson(const platform::Value& value);
Json toJson(const std::optional<platform::Error>& error);
platform::Value fromJson(const nlohmann::json& json);

// A line the console cannot do what it asks; becomes one error line.
struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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
