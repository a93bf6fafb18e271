#include "update/VersionText.h"

#include <charconv>

namespace update {

std::string fileNameVersion(const std::optional<std::string>& version) {
  static constexpr std::string_view allowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
  std::string kept;
  if (version) {
    // Every allowed character is ASCII, and in UTF-8 every byte of a longer scalar value (or of
    // a malformed or overlong one) is 0x80 or above: keeping the allowed single bytes walks the
    // scalar values without decoding them.
    for (char c : *version) {
      if (allowed.find(c) != std::string_view::npos)
        kept.push_back(c);
    }
  }
  return kept.empty() ? "update" : kept;
}

std::optional<std::int64_t> parseBuildNumber(std::string_view text) {
  // from_chars takes a minus sign but not a plus; a plus must be followed by a digit, so that
  // "+-1" does not pass as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
      return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace update
