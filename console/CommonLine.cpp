#include "console/CommonLine.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace console {
namespace {

namespace ondemand = simdjson::ondemand;

// Longer lines take the general path, so that the buffers kept here stay small.
constexpr std::size_t longestLine = 64 * 1024;

std::string_view trimmedEnd(std::string_view token) {
  while (!token.empty() && isJsonSpace(token.back()))
    token.remove_suffix(1);
  return token;
}

bool build(ondemand::value value, nlohmann::json& out, int level);

// The whole token as a T; false when it is not one or is out of T's range.
template <class T>
bool readNumber(std::string_view token, nlohmann::json& out) {
  T number{};
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
  if (error != std::errc() || end != token.data() + token.size())
    return false;
  out = number;
  return true;
}

// The exact text of an id, which must be a scalar; none for an object or array.
std::optional<std::string> idTextOf(ondemand::value id) {
  ondemand::json_type type;
  if (id.type().get(type) || type == ondemand::json_type::object ||
      type == ondemand::json_type::array)
    return std::nullopt;
  return std::string(trimmedEnd(id.raw_json_token()));
}

// The members of the object at `level` into `out`; with `idText`, also the exact text of its
// "id". A repeated key keeps its last value, as in the general parser.
bool buildMembers(ondemand::object object, nlohmann::json& out, int level,
                  std::optional<std::string>* idText = nullptr) {
  out = nlohmann::json::object();
  for (auto field : object) {
    std::string_view key;
    ondemand::value element;
    if (field.unescaped_key().get(key) || field.value().get(element))
      return false;
    if (idText && key == "id" && !(*idText = idTextOf(element)))
      return false;
    if (!build(element, out[std::string(key)], level + 1))
      return false;
  }
  return true;
}

// Builds `out` from `value` as the general parser would; false where this reader steps aside.
// Every scalar is read through its checked getter: simdjson checks only what is read.
bool build(ondemand::value value, nlohmann::json& out, int level) {
  ondemand::json_type type;
  if (value.type().get(type))
    return false;
  switch (type) {
    case ondemand::json_type::object: {
      ondemand::object object;
      return level <= maxNesting && !value.get_object().get(object) &&
             buildMembers(object, out, level);
    }
    case ondemand::json_type::array: {
      ondemand::array array;
      if (level > maxNesting || value.get_array().get(array))
        return false;
      out = nlohmann::json::array();
      for (auto element : array) {
        ondemand::value item;
        if (element.get(item) || !build(item, out.emplace_back(), level + 1))
          return false;
      }
      return true;
    }
    case ondemand::json_type::number: {
      // The general parser's kinds: a fraction or exponent makes a real, a minus sign a signed
      // integer, anything else an unsigned one. simdjson checks the token's form; its value is
      // read by from_chars, rounded as the general parser's strtod rounds it (simdjson's
      // portable reader misreads some reals of many digits).
      auto token = trimmedEnd(value.raw_json_token());
      if (token.find_first_of(".eE") != std::string_view::npos)
        return !value.get_double().error() && readNumber<double>(token, out);
      if (token.starts_with('-'))
        return !value.get_int64().error() && readNumber<std::int64_t>(token, out);
      return !value.get_uint64().error() && readNumber<std::uint64_t>(token, out);
    }
    case ondemand::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text))
        return false;
      out = std::string(text);
      return true;
    }
    case ondemand::json_type::boolean: {
      bool flag = false;
      if (value.get_bool().get(flag))
        return false;
      out = flag;
      return true;
    }
    case ondemand::json_type::null: {
      bool null = false;
      if (value.is_null().get(null) || !null)
        return false;
      out = nullptr;
      return true;
    }
  }
  return false;
}

// One per thread: the parser keeps its buffers from line to line, and the padded copy of the
// line that simdjson reads past its end.
struct Reader {
  ondemand::parser parser{longestLine};
  std::string padded;
};

}  // namespace

std::optional<ParsedLine> parseCommonLine(std::string_view text) {
  if (text.size() > longestLine || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  thread_local Reader reader;
  reader.padded.assign(text);
  reader.padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
  ondemand::document document;
  ondemand::object object;
  if (reader.parser.iterate(reader.padded.data(), text.size(), reader.padded.size())
          .get(document) ||
      document.get_object().get(object))
    return std::nullopt;
  ParsedLine parsed;
  if (!buildMembers(object, parsed.value, 1, &parsed.idText))
    return std::nullopt;
  // Past the object, only the end: current_location answers OUT_OF_BOUNDS there alone.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
    return std::nullopt;
  return parsed;
}

}  // namespace console
