/*
 * Turns the host's command line into an Arguments value and checks the bundle folder before
 * start-up. readArguments starts from defaults: a bundle located relative to the running binary,
 * and an opener only when a display variable is set. It then walks the arguments once. An early
 * end is reported as an empty result with exitStatus set: 0 after help or version, 2 through
 * refuse. warnAboutIncompleteBundle tries to read Info.plist and main.jsbundle and prints at most
 * one warning, letting start-up go on.
 */
#include "console/CommandLine.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "platform/foundation.h"
#include "platform/linux/foundation/FolderBundle.h"

namespace console {
namespace {

// Prefixes every message and the version line.
constexpr const char* program = "tessavore-host";

constexpr const char* usage =
    "usage: tessavore-host [OPTION ...] [--] [URL ...]\n"
    "\n"
    "Runs the Tessavore host with a console for the outside world: one JSON object per line\n"
    "on standard input (what the system, the script layer and the watch do) and one per line\n"
    "on standard output (what the host does). The reference is docs/console.md in the\n"
    "sources, installed as " TESSAVORE_INSTALLED_REFERENCE
    " under the install prefix.\n"
    "\n"
    "  --bundle DIR, --bundle=DIR   the application bundle, a folder with Info.plist and\n"
    "                               main.jsbundle (default: Tessavore.app beside the binary,\n"
    "                               or the installed one)\n"
    "  --opener CMD, --opener=CMD   the program that opens files and foreign URLs, run\n"
    "                               without a shell with the URL as its one argument; none\n"
    "                               opens nothing (default: xdg-open when a display is\n"
    "                               present, else none)\n"
    "  -h, --help                   print this help and exit\n"
    "  --version                    print the version and build and exit\n"
    "  --                           end of options: every later argument is a URL\n"
    "  URL ...                      the URL contexts of the first window scene, \"s1\"\n"
    "\n"
    "End of input, {\"op\":\"quit\"}, SIGINT, SIGTERM or SIGHUP end the host with status 0, as\n"
    "does a standard output that can no longer be written (silently then); transfers in flight\n"
    "are cancelled and their temporary files removed. A bad option or URL argument exits\n"
    "with status 2; a thread the host needs that the system cannot start, with status 71.\n";

// The error_code form yields false for a missing or inaccessible path instead of throwing.
bool isDirectory(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

// Tessavore.app beside the binary (the build tree), else where the install puts it relative to
// the binary; the first when neither is there, so that the warning names a real place.
std::filesystem::path defaultBundle() {
  // If /proc/self/exe cannot be read, the relative name is returned, and readArguments later makes
  // it absolute against the working directory.
  std::error_code failed;
  auto binary = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed)
    return "Tessavore.app";
  auto beside = binary.parent_path() / "Tessavore.app";
  // lexically_normal folds any dot segments of the install-relative path, so the warning shows a
  // plain path.
  auto installed = (binary.parent_path() / TESSAVORE_INSTALLED_BUNDLE).lexically_normal();
  // The folder beside the binary wins whenever it exists. The installed one is chosen only when it
  // exists and the first does not.
  if (!isDirectory(beside) && isDirectory(installed))
    return installed;
  return beside;
}

// An empty value counts as unset, so DISPLAY= alone gives no opener.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Ends the process with status 2 after a message that names the argument and what is wrong.
std::nullopt_t refuse(int& exitStatus, const std::string& problem) {
  // Returning nullopt_t lets readArguments write return refuse(...) directly.
  std::cerr << program << ": " << problem << "\n"
            << "Try '" << program << " --help' for more information.\n";
  exitStatus = 2;
  return std::nullopt;
}

// A directory is never readable. After reading to the end, eof and fail are normal, so only badbit
// marks a read error.
bool readable(const std::filesystem::path& file, std::string* contents = nullptr) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(file, ignored))
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  if (contents)
    contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

std::optional<Arguments> readArguments(int argc, char* argv[], int& exitStatus) {
  Arguments arguments{defaultBundle(), std::nullopt, {}};
  if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
    arguments.opener = "xdg-open";
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // A lone "-", any argument not starting with "-", and everything after "--" must be URLs. So
    // in "-- --help", "--help" is checked as a URL.
    if (!options || argument == "-" || !argument.starts_with("-")) {
      if (!platform::URL::fromString(argument))
        return refuse(exitStatus, "not a URL: '" + std::string(argument) + "'");
      arguments.urls.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options = false;
      continue;
    }
    // Splits at the first '=': "--opener=a=b" gives the name "--opener" and the value "a=b".
    auto equals = argument.find('=');
    std::string name(argument.substr(0, equals));
    std::optional<std::string> value;
    if (equals != std::string_view::npos)
      value = std::string(argument.substr(equals + 1));

    // Exits at once, so later arguments are never checked: "--help --bogus" prints the usage and
    // exits with 0.
    if (name == "--help" || name == "-h" || name == "--version") {
      if (value)
        return refuse(exitStatus, "option '" + name + "' takes no value");
      if (name == "--version")
        std::cout << program << " " << TESSAVORE_VERSION << " (build " << TESSAVORE_BUILD << ")\n";
      else
        std::cout << usage;
      std::cout.flush();
      exitStatus = 0;
      return std::nullopt;
    }
    if (name != "--bundle" && name != "--opener")
      return refuse(exitStatus, "unknown option '" + name + "'");
    // The following argument is taken as it stands, even one starting with "-": "--opener --help"
    // sets the opener to "--help".
    if (!value) {
      if (i + 1 == argc)
        return refuse(exitStatus, "option '" + name + "' needs a value");
      value = argv[++i];
    }
    // Refuses both "--bundle=" and "--bundle ''".
    if (value->empty())
      return refuse(exitStatus, "option '" + name + "' needs a value, not the empty text");
    // A repeated option keeps its last value, and the opener "none" clears any opener.
    if (name == "--bundle")
      arguments.bundle = *value;
    else
      arguments.opener = *value == "none" ? std::nullopt : value;
  }
  std::error_code ignored;
  // Fulfils the header's promise that the bundle path is absolute.
  arguments.bundle = std::filesystem::absolute(arguments.bundle, ignored);
  return arguments;
}

void warnAboutIncompleteBundle(const std::filesystem::path& bundle) {
  std::string info;
  // Info.plist counts as readable only when it parses and its top level is a dictionary.
  auto properties =
      readable(bundle / "Info.plist", &info) ? standin::readPropertyList(info) : std::nullopt;
  bool infoReadable = properties && properties->as<platform::Dictionary>() != nullptr;
  bool scriptReadable = readable(bundle / "main.jsbundle");
  if (infoReadable && scriptReadable)
    return;
  // A file that is there is "unreadable" (the bundle still answers for it), another one
  // "no readable"; a word the second file shares with the first is said once.
  std::string lacking;
  std::string lastWord;
  const std::pair<const char*, bool> files[] = {{"Info.plist", infoReadable},
                                                {"main.jsbundle", scriptReadable}};
  // Both files absent gives "no readable Info.plist and main.jsbundle". Info.plist present but
  // unreadable with main.jsbundle absent gives "unreadable Info.plist and no readable
  // main.jsbundle".
  for (const auto& [name, isReadable] : files) {
    if (isReadable)
      continue;
    std::error_code ignored;
    std::string word =
        std::filesystem::is_regular_file(bundle / name, ignored) ? "unreadable" : "no readable";
    lacking += lacking.empty() ? "" : " and ";
    lacking += word == lastWord ? name : word + " " + name;
    lastWord = word;
  }
  // Says "it" when just one of the two files is lacking and "them" when both are.
  std::cerr << program << ": warning: " << lacking << " in the bundle " << bundle.string()
            << "; starting without " << (infoReadable || scriptReadable ? "it" : "them") << "\n";
}

}  // namespace console
