#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/value.h"

namespace console {

// One output line, written as text straight from the values: a compact JSON object whose
// members come in the order they are set, byte for byte what the JSON library dumps for the same
// object (invalid UTF-8 replaced). Nothing is built first, so a large value costs only its text.
// Keys must differ from one another.
class OutputLine {
 public:
  // A line whose "event" member is set first, like any other.
  OutputLine();
  explicit OutputLine(std::string_view event);

  // Each throws BadLine for a value nested deeper than maxNesting.
  OutputLine& set(std::string_view key, const platform::Value& value);
  OutputLine& set(std::string_view key, const platform::Dictionary& value);
  OutputLine& set(std::string_view key, const platform::CallId& id);
  // {"domain":D,"code":N,"message":M}, or null for none.
  OutputLine& set(std::string_view key, const std::optional<platform::Error>& error);
  OutputLine& text(std::string_view key, std::string_view text);
  OutputLine& null(std::string_view key);
  // The text, or null for none.
  OutputLine& optionalText(std::string_view key, const std::optional<std::string>& text);

  // The finished line, with its newline; the line is spent.
  std::string finish();

 private:
  void key(std::string_view name);

  std::string text_;
};

}  // namespace console
