/*
 * Writes output lines as JSON text straight from platform values, matching the bytes of nlohmann's
 * compact ordered_json dump. LineText writes the event member first; each setter then appends a
 * comma, the quoted key and the value; finish closes the object and hands the string over.
 * appendJson recurses through arrays and dictionaries and checks their depth itself. Strings go
 * through appendString, which escapes ASCII by hand and passes any string with a byte of 0x80 or
 * more to the library. Reals always go to the library.
 */
#include "console/LineText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace console {
namespace {

// No indent, non-ASCII left unescaped, and invalid UTF-8 replaced instead of thrown; every dump in
// this code uses these arguments.
constexpr auto dumpArguments = std::tuple(-1, ' ', false, Json::error_handler_t::replace);

std::string dumped(const Json& json) {
  return std::apply([&](auto... arguments) { return json.dump(arguments...); }, dumpArguments);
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
// Bytes below 0x20, the quote and the backslash are escaped, and bytes from 0x80 up are other. The
// rest keep the default value, plain, and pass through.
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
  // Each test sets a byte's high bit in the result when that byte is high, below 0x20, a quote or
  // a backslash. Borrows between bytes can add false alarms, but a byte that needs escaping is
  // never missed.
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  auto hasZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  auto below = (word - 0x20 * ones) & ~word & highs;  // some byte under 0x20
  return ((word & highs) | below | hasZero(word ^ ('"' * ones)) | hasZero(word ^ ('\\' * ones))) ==
         0;
}

// ASCII is escaped here as the library escapes it; text with other bytes goes through the
// library, which checks its UTF-8 and replaces what is invalid.
void appendString(std::string& out, std::string_view text) {
  auto start = out.size();
  out += '"';
  std::size_t plain = 0;  // first byte not yet copied
  for (std::size_t i = 0; i < text.size();) {
    // Eight plain bytes are skipped without copying; they are appended later in one piece starting
    // from plain.
    if (i + 8 <= text.size() && allPlain(text.data() + i)) {
      i += 8;
      continue;
    }
    // A word that failed the test is checked byte by byte, because the test can be wrong about
    // plain bytes.
    for (auto stop = std::min(i + 8, text.size()); i < stop; ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      auto kind = byteKinds[c];
      if (kind == ByteKind::plain)
        continue;
      if (kind == ByteKind::other) {
        // At the first non-ASCII byte, everything written for this string is dropped, and the
        // library writes the whole string, checking its UTF-8.
        out.resize(start);
        out += dumped(Json(text));
        return;
      }
      appendEscaped(out, text, plain, i);
    }
  }
  // The plain tail after the last escape is copied in one append; for text with no escapes this is
  // the whole string.
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

}  // namespace

// The depth check happens at arrays here and at dictionaries in the other overload. Scalars never
// throw, whatever their level.
void appendJson(std::string& out, const platform::Value& value, int level) {
  std::visit(
      [&](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += held ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          // 24 characters hold any int64; the longest, its minimum, takes 20 with the sign.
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
          // Here held is passed on at the same level, and the overload it reaches does the depth
          // check.
          appendJson(out, held, level);
        }
      },
      value.storage());
}

void appendJson(std::string& out, const platform::Dictionary& dictionary, int level) {
  // With the line's object at level 1, containers may nest down to level 256; a container at level
  // 257 throws.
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
  // The event member is written first, so every later key() can put a comma before its key without
  // checking.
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
  // The library dumps a Json value whole, so its depth is not checked against maxNesting here.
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
  // The text is appended unchecked; it must be one complete JSON value, or the line is not valid
  // JSON.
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
