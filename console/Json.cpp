#include "console/Json.h"

#include "console/CommonLine.h"

#include <limits>

namespace console {

std::string tooDeepMessage() {
  return "nesting deeper than " + std::to_string(maxNesting) + " levels";
}

namespace {

constexpr auto npos = std::string_view::npos;

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isJsonSpace(text[at]))
    ++at;
  return at;
}

// Past the string token whose opening quote is at `at`; npos when it does not end.
std::size_t endOfString(std::string_view text, std::size_t at) {
  for (auto i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return npos;
}

// Past the value that starts at `at`; npos when it does not end. Counts brackets instead of
// recursing, so any depth is read in constant stack.
std::size_t endOfValue(std::string_view text, std::size_t at) {
  if (at >= text.size())
    return npos;
  if (text[at] == '"')
    return endOfString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    std::size_t depth = 0;
    for (auto i = at; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        auto end = endOfString(text, i);
        if (end == npos)
          return npos;
        i = end - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return npos;
  }
  auto i = at;
  while (i < text.size() && !isJsonSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']')
    ++i;
  return i == at ? npos : i;
}

bool namesKey(std::string_view quoted, std::string_view key) {
  auto inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == npos)
    return inner == key;
  try {
    return nlohmann::json::parse(quoted).get_ref<const std::string&>() == key;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The text of the value of the last top-level member named `key` (the one the parser keeps),
// read without converting anything; none when the text is not an object whose members can be
// told apart.
std::optional<std::string_view> memberText(std::string_view text, std::string_view key) {
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark
  i = skipSpace(text, i);
  if (i >= text.size() || text[i] != '{')
    return std::nullopt;
  i = skipSpace(text, i + 1);
  std::optional<std::string_view> found;
  if (i < text.size() && text[i] == '}')
    return found;
  while (true) {
    if (i >= text.size() || text[i] != '"')
      return std::nullopt;
    auto nameEnd = endOfString(text, i);
    if (nameEnd == npos)
      return std::nullopt;
    auto name = text.substr(i, nameEnd - i);
    i = skipSpace(text, nameEnd);
    if (i >= text.size() || text[i] != ':')
      return std::nullopt;
    auto valueStart = skipSpace(text, i + 1);
    auto valueEnd = endOfValue(text, valueStart);
    if (valueEnd == npos)
      return std::nullopt;
    if (namesKey(name, key))
      found = text.substr(valueStart, valueEnd - valueStart);
    i = skipSpace(text, valueEnd);
    if (i < text.size() && text[i] == '}')
      return found;
    if (i >= text.size() || text[i] != ',')
      return std::nullopt;
    i = skipSpace(text, i + 1);
  }
}

// A JSON number, whatever its size.
bool isNumber(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    auto start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-')
    ++i;
  if (i < text.size() && text[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < text.size() && text[i] == '.' && (++i, !digits()))
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == text.size();
}

// The text without the whitespace between its tokens.
std::string withoutSpace(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      kept += c;
      if (c == '\\' && i + 1 < text.size())
        kept += text[++i];
      else if (c == '"')
        inString = false;
      continue;
    }
    if (isJsonSpace(c))
      continue;
    inString = c == '"';
    kept += c;
  }
  return kept;
}

// Throws BadLine when brackets outside strings nest deeper than maxNesting. One pass without
// allocating, so that the parse itself can be the library's plain one; the parser is iterative
// and its values are destroyed without recursion, so a line that passes builds nothing deeper.
void checkNesting(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      auto end = endOfString(text, i);
      if (end == npos)
        return;  // unterminated: the parse says so
      i = end - 1;
    } else if (c == '{' || c == '[') {
      if (++depth > maxNesting)
        throw BadLine(tooDeepMessage());
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

nlohmann::json parseNoDeeperThanLimit(std::string_view text) {
  checkNesting(text);
  return nlohmann::json::parse(text);
}

}  // namespace

ParsedLine parseLine(std::string_view text) {
  if (auto common = parseCommonLine(text))
    return std::move(*common);
  return parseAnyLine(text);
}

ParsedLine parseAnyLine(std::string_view text) {
  // The parser takes a NUL for the end of input and would leave what follows it unread.
  if (auto nul = text.find('\0'); nul != npos)
    throw BadLine(nlohmann::json::accept(text.substr(0, nul)) ? "trailing bytes after the object"
                                                              : "malformed JSON line");
  auto id = memberText(text, "id");
  ParsedLine parsed;
  try {
    parsed.value = parseNoDeeperThanLimit(text);
  } catch (const nlohmann::json::out_of_range&) {
    // A number past a double's range: an id is only echoed, so it may be one.
    if (!id || !isNumber(*id))
      throw BadLine("malformed JSON line");
    std::string withId(text);
    withId.replace(static_cast<std::size_t>(id->data() - text.data()), id->size(), "0");
    try {
      parsed.value = parseNoDeeperThanLimit(withId);
    } catch (const nlohmann::json::exception&) {
      throw BadLine("malformed JSON line");
    }
  } catch (const nlohmann::json::exception&) {
    throw BadLine("malformed JSON line");
  }
  if (id)
    parsed.idText = withoutSpace(*id);
  else if (parsed.value.is_object() && parsed.value.contains("id"))
    parsed.idText = parsed.value["id"].dump();
  return parsed;
}

namespace {

Json toJsonAt(const platform::Value& value, int level) {
  if (level > maxNesting)
    throw BadLine(tooDeepMessage());
  return std::visit(
      [level](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, platform::Array>) {
          Json array = Json::array();
          for (const auto& element : held)
            array.push_back(toJsonAt(element, level + 1));
          return array;
        } else if constexpr (std::is_same_v<T, platform::Dictionary>) {
          Json object = Json::object();
          for (const auto& [key, element] : held)
            object[key] = toJsonAt(element, level + 1);
          return object;
        } else {
          return held;
        }
      },
      value.storage());
}

platform::Value fromJsonAt(const nlohmann::json& json, int level);

platform::Array arrayAt(const nlohmann::json& json, int level) {
  if (level > maxNesting)
    throw BadLine(tooDeepMessage());
  platform::Array array;
  array.reserve(json.size());
  for (const auto& element : json)
    array.push_back(fromJsonAt(element, level + 1));
  return array;
}

platform::Dictionary dictionaryAt(const nlohmann::json& json, int level) {
  if (level > maxNesting)
    throw BadLine(tooDeepMessage());
  platform::Dictionary dictionary;
  for (const auto& [key, element] : json.items())
    dictionary.emplace(key, fromJsonAt(element, level + 1));
  return dictionary;
}

platform::Value fromJsonAt(const nlohmann::json& json, int level) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      // Past the integers a value holds, the nearest real.
      if (json.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
        return json.get<double>();
      return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_float:
      return json.get<double>();
    case nlohmann::json::value_t::string:
      return json.get<std::string>();
    case nlohmann::json::value_t::array:
      return arrayAt(json, level);
    case nlohmann::json::value_t::object:
      return dictionaryAt(json, level);
    default:
      return {};
  }
}

}  // namespace

Json toJson(const platform::Value& value) {
  return toJsonAt(value, 1);
}

platform::Value fromJson(const nlohmann::json& json) {
  return fromJsonAt(json, 1);
}

platform::Array arrayFromJson(const nlohmann::json& array) {
  return arrayAt(array, 1);
}

platform::Dictionary dictionaryFromJson(const nlohmann::json& object) {
  return dictionaryAt(object, 1);
}

Json toJson(const std::optional<platform::Error>& error) {
  if (!error)
    return nullptr;
  return Json{
      {"domain", error->domain}, {"code", error->code}, {"message", error->localizedDescription}};
}

std::string stringField(const nlohmann::json& line, const char* key) {
  auto found = line.find(key);
  if (found == line.end() || !found->is_string())
    throw BadLine(std::string("\"") + key + "\" must be a string");
  return found->get<std::string>();
}

std::optional<std::string> optionalStringField(const nlohmann::json& line, const char* key) {
  auto found = line.find(key);
  if (found == line.end() || found->is_null())
    return std::nullopt;
  return stringField(line, key);
}

bool boolField(const nlohmann::json& line, const char* key, bool fallback) {
  auto found = line.find(key);
  if (found == line.end())
    return fallback;
  if (!found->is_boolean())
    throw BadLine(std::string("\"") + key + "\" must be a Boolean");
  return found->get<bool>();
}

}  // namespace console
