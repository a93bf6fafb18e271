#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// The version text reduced to ASCII letters, digits, ".", "_" and "-" (so it can never name
// another folder), or "update" when nothing is left.
std::string fileNameVersion(const std::optional<std::string>& version);

// The build text as a signed 64-bit decimal: one optional sign, then ASCII digits only, the
// whole text. None when it is anything else or out of range.
std::optional<std::int64_t> parseBuildNumber(std::string_view text);

}  // namespace update
