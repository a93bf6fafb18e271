#include "console/LineText.h"

#include <charconv>

namespace console {
namespace {

constexpr auto dumpArguments = std::tuple(-1, ' ', false, Json::error_handler_t::replace);

std::string dumped(const Json& json) {
  return std::apply([&](auto... arguments) { return json.dump(arguments...); }, dumpArguments);
}

// Plain printable ASCII needs neither escapes nor UTF-8 checks; anything else goes through
// the library's own escaping.
void appendString(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      out += dumped(Json(text));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace

void appendJson(std::string& out, const platform::Value& value) {
  std::visit(
      [&](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += held ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          char digits[24];
          auto end = std::to_chars(digits, digits + sizeof digits, held).ptr;
          out.append(digits, end);
        } else if constexpr (std::is_same_v<T, double>) {
          out += dumped(Json(held));  // the library's own shortest form, and null for NaN
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendString(out, held);
        } else if constexpr (std::is_same_v<T, platform::Array>) {
          out += '[';
          for (std::size_t i = 0; i < held.size(); ++i) {
            if (i > 0)
              out += ',';
            appendJson(out, held[i]);
          }
          out += ']';
        } else {
          appendJson(out, held);
        }
      },
      value.storage());
}

void appendJson(std::string& out, const platform::Dictionary& dictionary) {
  out += '{';
  bool first = true;
  for (const auto& [name, element] : dictionary) {
    if (!first)
      out += ',';
    first = false;
    appendString(out, name);
    out += ':';
    appendJson(out, element);
  }
  out += '}';
}

LineText::LineText(std::string_view event) {
  text_.reserve(128);
  text_ += R"({"event":)";
  appendString(text_, event);
}

void LineText::key(std::string_view name) {
  text_ += ',';
  appendString(text_, name);
  text_ += ':';
}

LineText& LineText::field(std::string_view name, const platform::Value& value) {
  key(name);
  appendJson(text_, value);
  return *this;
}

LineText& LineText::field(std::string_view name, const platform::Dictionary& value) {
  key(name);
  appendJson(text_, value);
  return *this;
}

LineText& LineText::field(std::string_view name, const Json& value) {
  key(name);
  text_ += dumped(value);
  return *this;
}

LineText& LineText::text(std::string_view name, std::string_view value) {
  key(name);
  appendString(text_, value);
  return *this;
}

LineText& LineText::null(std::string_view name) {
  key(name);
  text_ += "null";
  return *this;
}

std::string LineText::finish() {
  text_ += "}\n";
  return std::move(text_);
}

}  // namespace console
