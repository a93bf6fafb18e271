#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace console {

// What the host is started with.
struct Arguments {
  std::filesystem::path bundle;       // absolute
  std::optional<std::string> opener;  // none: files and foreign URLs are not handed on
  std::vector<std::string> urls;      // the first window scene's URL contexts
};

// Reads the command line. Answers none when the process is to end at once with `exitStatus`:
// after --help or --version (0, text on standard output) or a bad command line (2, a message
// on standard error).
std::optional<Arguments> readArguments(int argc, char* argv[], int& exitStatus);

// One warning on standard error when the bundle folder lacks a readable Info.plist or
// main.jsbundle; the host starts all the same.
void warnAboutIncompleteBundle(const std::filesystem::path& bundle);

}  // namespace console
