#pragma once

#include <string>
#include <string_view>

#include "console/Json.h"
#include "platform/value.h"

namespace console {

// One output line as text, written straight from the values: byte for byte what dumping the
// same fields as an ordered_json object gives (compact, invalid UTF-8 replaced), without
// building that object first. Keys are added in order and must differ from one another.
class LineText {
 public:
  explicit LineText(std::string_view event);

  LineText& field(std::string_view key, const platform::Value& value);
  LineText& field(std::string_view key, const platform::Dictionary& value);
  LineText& field(std::string_view key, const Json& value);
  LineText& text(std::string_view key, std::string_view value);
  LineText& null(std::string_view key);
  // A value that is JSON text already.
  LineText& raw(std::string_view key, std::string_view json);

  // The finished line, with its newline; the builder is spent.
  std::string finish();

 private:
  void key(std::string_view name);

  std::string text_;
};

// Append a value as its JSON text; throw BadLine for one nested deeper than maxNesting, where
// `level` is the value's own.
void appendJson(std::string& out, const platform::Value& value, int level = 1);
void appendJson(std::string& out, const platform::Dictionary& dictionary, int level = 1);

}  // namespace console
