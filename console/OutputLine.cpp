#include "console/OutputLine.h"

#include "console/InputLine.h"

namespace console {
namespace {

Json toJsonAt(const platform::Value& value, int level);

Json dictionaryAt(const platform::Dictionary& dictionary, int level) {
  if (level > maxNesting)
    throw BadLine(tooDeepMessage());
  Json object = Json::object();
  for (const auto& [key, element] : dictionary)
    object.emplace(key, toJsonAt(element, level + 1));
  return object;
}

Json toJsonAt(const platform::Value& value, int level) {
  return std::visit(
      [level](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, platform::Array>) {
          if (level > maxNesting)
            throw BadLine(tooDeepMessage());
          Json array = Json::array();
          array.get_ref<Json::array_t&>().reserve(held.size());
          for (const auto& element : held)
            array.push_back(toJsonAt(element, level + 1));
          return array;
        } else if constexpr (std::is_same_v<T, platform::Dictionary>) {
          return dictionaryAt(held, level);
        } else {
          return held;
        }
      },
      value.storage());
}

// Empties the containers from the leaves up. The library destroys a container by first moving
// all it holds onto a stack of its own, which for a wide array is a second array as large as
// the first; emptied this way, every container is destroyed with nothing in it.
void dismantle(Json& value) {
  if (value.is_array()) {
    auto& elements = value.get_ref<Json::array_t&>();
    for (auto& element : elements)
      dismantle(element);
    elements.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    for (auto& member : members)
      dismantle(member.second);
    members.clear();
  }
}

}  // namespace

OutputLine::~OutputLine() {
  dismantle(object_);
}

OutputLine::OutputLine(std::string_view event) : object_(Json::object()) {
  object_.get_ref<Json::object_t&>().reserve(6);  // the most any line has, so one allocation
  object_.emplace("event", event);
}

OutputLine& OutputLine::set(std::string_view key, Json value) & {
  object_[std::string(key)] = std::move(value);
  return *this;
}

OutputLine&& OutputLine::set(std::string_view key, Json value) && {
  return std::move(set(key, std::move(value)));
}

std::string OutputLine::text() const {
  auto text = object_.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  return text;
}

Json toJson(const platform::Value& value) {
  return toJsonAt(value, 1);
}

Json toJson(const platform::Dictionary& dictionary) {
  return dictionaryAt(dictionary, 1);
}

Json toJson(const std::optional<platform::Error>& error) {
  if (!error)
    return nullptr;
  Json object = Json::object();
  object.emplace("domain", error->domain);
  object.emplace("code", error->code);
  object.emplace("message", error->localizedDescription);
  return object;
}

Json toJson(const platform::CallId& id) {
  return std::visit([](const auto& held) { return Json(held); }, id);
}

}  // namespace console
