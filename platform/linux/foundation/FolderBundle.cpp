/*
 * Reads a bundle folder's Info.plist through libplist into the platform's value tree, then answers
 * info-dictionary lookups from that copy and turns resource names into file URLs of files that
 * exist. toValue walks the parsed nodes recursively, copying and freeing each string libplist
 * hands out.
 */
#include "platform/linux/foundation/FolderBundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace standin {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Copies a string allocated by libplist and frees it; null becomes the empty string.
std::string takeString(char* text) {
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

platform::Value toValue(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return flag != 0;
    }
    case PLIST_UINT: {
      std::uint64_t number = 0;
      plist_get_uint_val(node, &number);
      // In this cast an unsigned value above the signed 64-bit range wraps to a negative number.
      return static_cast<std::int64_t>(number);
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      return number;
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      return takeString(text);
    }
    case PLIST_ARRAY: {
      platform::Array array;
      for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
        array.push_back(toValue(plist_array_get_item(node, i)));
      return array;
    }
    case PLIST_DICT: {
      platform::Dictionary dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        // The iterator signals its end with a null item; the key it gave, if any, is still freed.
        if (item == nullptr) {
          std::free(key);
          break;
        }
        dictionary.emplace(takeString(key), toValue(item));
      }
      std::free(iterator);
      return dictionary;
    }
    default:
      return {};  // dates and data do not occur in what we read
  }
}

}  // namespace

std::optional<platform::Value> readPropertyList(std::string_view bytes) {
  // Empty input, and input longer than libplist's 32-bit length, is refused before parsing.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (root == nullptr)
    return std::nullopt;
  // The handle frees the parsed tree once toValue has copied everything out of it.
  PlistHandle handle(root);
  return toValue(root);
}

FolderBundle::FolderBundle(const std::filesystem::path& folder) : folder_(folder) {
  std::ifstream file(folder_ / "Info.plist", std::ios::binary);
  // A missing file leaves the stream failed and the bytes empty, which readPropertyList refuses,
  // so info_ stays empty; a root that is not a dictionary is ignored as well.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto info = readPropertyList(bytes);
  if (const auto* dictionary = info ? info->as<platform::Dictionary>() : nullptr)
    info_ = *dictionary;
}

std::optional<platform::Value> FolderBundle::objectForInfoDictionaryKey(
    std::string_view key) const {
  auto found = info_.find(key);
  if (found == info_.end())
    return std::nullopt;
  return found->second;
}

std::optional<platform::URL> FolderBundle::urlForResource(std::string_view name,
                                                          std::string_view extension) const {
  std::string fileName(name);
  // Name "icon" with extension "png" looks up icon.png; an empty extension uses the name alone.
  if (!extension.empty())
    fileName.append(".").append(extension);
  auto path = folder_ / fileName;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored))
    return std::nullopt;
  return platform::URL::fileURLWithPath(
      std::filesystem::absolute(path, ignored).lexically_normal().string());
}

}  // namespace standin
