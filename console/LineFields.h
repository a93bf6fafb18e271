#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/LineContract.h"
#include "platform/value.h"

namespace console {

// The members of an input line's object, as the ops read them. An op may take values out.
using Line = platform::Dictionary;

// The member named `key`, or null when the line has none. A member whose value is null counts as
// absent, for every op.
const platform::Value* fieldOf(const Line& line, std::string_view key);
platform::Value* fieldOf(Line& line, std::string_view key);

// The refusal of a field of the wrong type: "\"key\" must be " and what it must be.
BadLine mustBe(const char* key, std::string_view what);

// Field readers; each throws BadLine when the field is of the wrong type.
std::string stringField(const Line& line, const char* key);
std::optional<std::string> optionalStringField(const Line& line, const char* key);
bool boolField(const Line& line, const char* key, bool fallback);
std::optional<bool> optionalBoolField(const Line& line, const char* key);
// The field taken out of the line. An absent array is empty; an absent object is empty unless
// `required`, when it is refused.
platform::Array arrayField(Line& line, const char* key);
platform::Dictionary objectField(Line& line, const char* key, bool required);

// The value named by a string field, one of `choices`; `fallback` when the field is absent.
template <class T>
T choiceField(const Line& line, const char* key,
              std::initializer_list<std::pair<const char*, T>> choices,
              std::optional<T> fallback = std::nullopt) {
  if (fallback && !fieldOf(line, key))
    return *fallback;
  auto text = stringField(line, key);
  for (const auto& [name, value] : choices)
    if (text == name)
      return value;
  std::string names;
  for (const auto& choice : choices)
    names += std::string(names.empty() ? "" : ", ") + choice.first;
  throw mustBe(key, "one of " + names);
}

}  // namespace console
