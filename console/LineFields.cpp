/*
 * Reads typed members out of an input line's dictionary, and turns a member of the wrong type into
 * a BadLine whose message names the key. Every reader looks up through fieldOf, so a member with a
 * null value reads as absent in each of them. The array and object readers move the value out of
 * the line, which leaves a moved-from value in the member.
 */
#include "console/LineFields.h"

#include <utility>

namespace console {
namespace {

// Returns null only when the field is absent and not required. A required field that is absent,
// and a field of another type, both throw the same mustBe refusal.
template <class T>
T* take(Line& line, const char* key, bool required, const char* what) {
  auto* field = fieldOf(line, key);
  if (!field && !required)
    return nullptr;
  auto* value = field ? field->as<T>() : nullptr;
  if (!value)
    throw mustBe(key, what);
  return value;
}

}  // namespace

BadLine mustBe(const char* key, std::string_view what) {
  return BadLine("\"" + std::string(key) + "\" must be " + std::string(what));
}

const platform::Value* fieldOf(const Line& line, std::string_view key) {
  auto found = line.find(key);
  return found == line.end() || found->second.isNone() ? nullptr : &found->second;
}

platform::Value* fieldOf(Line& line, std::string_view key) {
  // The mutable overload reuses the const lookup; casting const away is allowed because the
  // dictionary passed in is not const.
  return const_cast<platform::Value*>(fieldOf(std::as_const(line), key));
}

std::string stringField(const Line& line, const char* key) {
  const auto* field = fieldOf(line, key);
  const auto* text = field ? field->as<std::string>() : nullptr;
  if (!text)
    throw mustBe(key, "a string");
  return *text;
}

std::optional<std::string> optionalStringField(const Line& line, const char* key) {
  if (!fieldOf(line, key))
    return std::nullopt;
  // The presence check comes first, so a present member that is not a string still throws instead
  // of reading as none.
  return stringField(line, key);
}

bool boolField(const Line& line, const char* key, bool fallback) {
  // Only an absent or null member falls back; a present member that is not a Boolean still throws.
  return optionalBoolField(line, key).value_or(fallback);
}

std::optional<bool> optionalBoolField(const Line& line, const char* key) {
  const auto* field = fieldOf(line, key);
  if (!field)
    return std::nullopt;
  const auto* flag = field->as<bool>();
  if (!flag)
    throw mustBe(key, "a Boolean");
  return *flag;
}

platform::Array arrayField(Line& line, const char* key) {
  auto* array = take<platform::Array>(line, key, false, "an array");
  // Moving hands the elements to the op without a copy; the member stays in the line, holding a
  // moved-from value.
  return array ? std::move(*array) : platform::Array();
}

platform::Dictionary objectField(Line& line, const char* key, bool required) {
  auto* object = take<platform::Dictionary>(line, key, required, "an object");
  return object ? std::move(*object) : platform::Dictionary();
}

}  // namespace console
