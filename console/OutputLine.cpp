#include "console/OutputLine.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "console/LineContract.h"

namespace console {
namespace {

// What the library writes for a value of the kinds it alone decides: a real (its shortest form,
// null for one that is not finite) and text that is not ASCII (its UTF-8 checked, what is
// invalid replaced).
std::string dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Copies the plain bytes from `plain` to `at`, then the escape of the byte at `at`.
void appendEscaped(std::string& out, std::string_view text, std::size_t& plain, std::size_t at) {
  static constexpr char hex[] = "0123456789abcdef";
  auto c = static_cast<unsigned char>(text[at]);
  out.append(text.data() + plain, at - plain);
  plain = at + 1;
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  out += "\\u00";
  out += hex[c >> 4];
  out += hex[c & 0xf];
}

// What the loop below does with each byte: pass it, escape it, or hand the whole text to the
// library (not ASCII).
enum class ByteKind : unsigned char { plain, escaped, other };
constexpr auto byteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int c = 0; c < 0x20; ++c)
    kinds[c] = ByteKind::escaped;
  kinds['"'] = kinds['\\'] = ByteKind::escaped;
  for (int c = 0x80; c < 0x100; ++c)
    kinds[c] = ByteKind::other;
  return kinds;
}();

// Whether the eight bytes are all plain; may answer false for some that are.
bool allPlain(const char* bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  auto hasZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  auto below = (word - 0x20 * ones) & ~word & highs;  // some byte under 0x20
  return ((word & highs) | below | hasZero(word ^ ('"' * ones)) | hasZero(word ^ ('\\' * ones))) ==
         0;
}

// ASCII is escaped here as the library escapes it, eight plain bytes at a time; text with other
// bytes is the library's to write.
void appendString(std::string& out, std::string_view text) {
  auto start = out.size();
  out += '"';
  std::size_t plain = 0;  // first byte not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size() && allPlain(text.data() + i)) {
      i += 8;
      continue;
    }
    for (auto stop = std::min(i + 8, text.size()); i < stop; ++i) {
      auto kind = byteKinds[static_cast<unsigned char>(text[i])];
      if (kind == ByteKind::plain)
        continue;
      if (kind == ByteKind::other) {
        out.resize(start);
        out += dumped(text);
        return;
      }
      appendEscaped(out, text, plain, i);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendValue(std::string& out, const platform::Value& value, int level);

// The level of a member's value: the line's own object is level 1, as in a line read.
constexpr int memberLevel = 2;

void appendDictionary(std::string& out, const platform::Dictionary& dictionary, int level) {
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
    appendValue(out, element, level + 1);
  }
  out += '}';
}

void appendValue(std::string& out, const platform::Value& value, int level) {
  std::visit(
      [&](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += held ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          appendInteger(out, held);
        } else if constexpr (std::is_same_v<T, double>) {
          out += dumped(held);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendString(out, held);
        } else if constexpr (std::is_same_v<T, platform::Array>) {
          if (level > maxNesting)
            throw BadLine(tooDeepMessage());
          out += '[';
          for (std::size_t i = 0; i < held.size(); ++i) {
            if (i > 0)
              out += ',';
            appendValue(out, held[i], level + 1);
          }
          out += ']';
        } else {
          appendDictionary(out, held, level);
        }
      },
      value.storage());
}

}  // namespace

OutputLine::OutputLine() {
  text_.reserve(128);
  text_ += '{';
}

OutputLine::OutputLine(std::string_view event) : OutputLine() {
  text("event", event);
}

void OutputLine::key(std::string_view name) {
  if (text_.size() > 1)
    text_ += ',';
  appendString(text_, name);
  text_ += ':';
}

OutputLine& OutputLine::set(std::string_view name, const platform::Value& value) {
  key(name);
  appendValue(text_, value, memberLevel);
  return *this;
}

OutputLine& OutputLine::set(std::string_view name, const platform::Dictionary& value) {
  key(name);
  appendDictionary(text_, value, memberLevel);
  return *this;
}

OutputLine& OutputLine::set(std::string_view name, const platform::CallId& id) {
  key(name);
  std::visit(
      [this](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::string>)
          appendString(text_, held);
        else if constexpr (std::is_same_v<T, double>)
          text_ += dumped(held);
        else
          appendInteger(text_, held);
      },
      id);
  return *this;
}

OutputLine& OutputLine::set(std::string_view name, const std::optional<platform::Error>& error) {
  if (!error)
    return null(name);
  key(name);
  text_ += R"({"domain":)";
  appendString(text_, error->domain);
  text_ += R"(,"code":)";
  appendInteger(text_, error->code);
  text_ += R"(,"message":)";
  appendString(text_, error->localizedDescription);
  text_ += '}';
  return *this;
}

OutputLine& OutputLine::text(std::string_view name, std::string_view value) {
  key(name);
  appendString(text_, value);
  return *this;
}

OutputLine& OutputLine::optionalText(std::string_view name,
                                     const std::optional<std::string>& value) {
  return value ? text(name, *value) : null(name);
}

OutputLine& OutputLine::null(std::string_view name) {
  key(name);
  text_ += "null";
  return *this;
}

std::string OutputLine::finish() {
  text_ += "}\n";
  return std::move(text_);
}

}  // namespace console
