#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation.h"

namespace standin {

// The main bundle as a folder holding Info.plist and the resources. The information
// dictionary is read once, at construction; a missing or unreadable Info.plist reads as empty.
class FolderBundle : public platform::Bundle {
 public:
  explicit FolderBundle(const std::filesystem::path& folder);

  std::optional<platform::Value> objectForInfoDictionaryKey(std::string_view key) const override;
  // A file URL, only when the file exists.
  std::optional<platform::URL> urlForResource(std::string_view name,
                                              std::string_view extension) const override;

 private:
  std::filesystem::path folder_;
  platform::Dictionary info_;
};

// A property list in XML or binary form, or none when the bytes are neither.
std::optional<platform::Value> readPropertyList(std::string_view bytes);

}  // namespace standin
