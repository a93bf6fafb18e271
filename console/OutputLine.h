#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/value.h"

namespace console {

// Output objects keep their members in the order they are set.
using Json = nlohmann::ordered_json;

// One output line: the event, then its fields in the order they are set, written by the JSON
// library (compact, invalid UTF-8 replaced). Setting a key again replaces its value in place.
class OutputLine {
 public:
  explicit OutputLine(std::string_view event);
  OutputLine(OutputLine&&) = default;
  OutputLine& operator=(OutputLine&&) = default;
  ~OutputLine();

  OutputLine& set(std::string_view key, Json value) &;
  OutputLine&& set(std::string_view key, Json value) &&;
  // The line, with its newline.
  std::string text() const;

 private:
  Json object_;
};

// Each throws BadLine for a value nested deeper than maxNesting.
Json toJson(const platform::Value& value);
Json toJson(const platform::Dictionary& dictionary);
// {"domain":D,"code":N,"message":M}, or null for none.
Json toJson(const std::optional<platform::Error>& error);
Json toJson(const platform::CallId& id);

}  // namespace console
