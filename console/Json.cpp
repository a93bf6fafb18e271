#include "console/Json.h"

namespace console {

Json toJson(const platform::Value& value) {
  return std::visit(
      [](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, platform::Array>) {
          Json array = Json::array();
          for (const auto& element : held)
            array.push_back(toJson(element));
          return array;
        } else if constexpr (std::is_same_v<T, platform::Dictionary>) {
          Json object = Json::object();
          for (const auto& [key, element] : held)
            object[key] = toJson(element);
          return object;
        } else {
          return held;
        }
      },
      value.storage());
}

Json toJson(const std::optional<platform::Error>& error) {
  if (!error)
    return nullptr;
  return Json{
      {"domain", error->domain}, {"code", error->code}, {"message", error->localizedDescription}};
}

platform::Value fromJson(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_float:
      return json.get<double>();
    case nlohmann::json::value_t::string:
      return json.get<std::string>();
    case nlohmann::json::value_t::array: {
      platform::Array array;
      for (const auto& element : json)
        array.push_back(fromJson(element));
      return array;
    }
    case nlohmann::json::value_t::object: {
      platform::Dictionary dictionary;
      for (const auto& [key, element] : json.items())
        dictionary.emplace(key, fromJson(element));
      return dictionary;
    }
    default:
      return {};
  }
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
