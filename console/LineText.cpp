#include "console/LineText.h"

#include <charconv>

namespace console {
namespace {

constexpr auto dumpArguments = std::tuple(-1, ' ', false, Json::error_handler_t::replace);

std::string dumped(const Json& json) {
  return std::apply([&](auto... arguments) { return json.dump(arguments...); }, dumpArguments);
}

// ASCII is escaped here as the library escapes it; text with other bytes goes through the
// library, which checks its UTF-8 and replaces what is invalid.
void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  auto start = out.size();
  out += '"';
  std::size_t plain = 0;  // first byte not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7f && c != '"' && c != '\\')
      continue;
    if (c > 0x7f) {
      out.resize(start);
      out += dumped(Json(text));
      return;
    }
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xf];
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

}  // namespace

void appendJson(std::string& out, const platform::Value& value, int level) {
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
          if (level > maxNesting)
            throw BadLine(tooDeepMessage());
          out += '[';
          for (std::size_t i = 0; i < held.size(); ++i) {
            if (i > 0)
              out += ',';
            appendJson(out, held[i], level + 1);
          }
          out += ']';
        } else {
          appendJson(out, held, level);
        }
      },
      value.storage());
}

void appendJson(std::string& out, const platform::Dictionary& dictionary, int level) {
  if (level > maxNesting)
    throw BadLine(tooDeepMessage());
  out += '{';
  bool first = true;
  for (const auto& [name, element] : dictionary) {
    if (!first)
      out += ',';
    first = false;
    appendString(out, name);
    out += ':';
    appendJson(out, element, level + 1);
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

LineText& LineText::raw(std::string_view name, std::string_view json) {
  key(name);
  text_ += json;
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
