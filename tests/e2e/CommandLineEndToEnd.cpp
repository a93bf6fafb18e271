/*
 * Runs the built host as a child process with chosen arguments and standard input, and checks its
 * command line: help and version text, the exit code 2 and message for each bad option, joined and
 * separate option values, the `--` end of options, and warnings about an incomplete bundle. Every
 * test goes through runHost, which points the child's three standard streams at files in a
 * temporary folder, drops the display variables from its environment, waits for it to exit and
 * reads the files back. Tests that feed versionCall parse the output with `lines` and compare the
 * last resolve event.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "tests/support/TempDir.h"

// The parent's environment, which runHost copies for the child minus the display variables.
extern char** environ;

using nlohmann::json;
using testing::HasSubstr;

namespace {

// What one run of the child left behind; status stays -1 when the spawn itself fails, so a test
// expecting 0 or 2 fails then.
struct Run {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the host to its end with the given arguments and standard input; the opener is never
// the desktop's.
Run runHost(const std::vector<std::string>& arguments, const std::string& input = "",
            const std::string& binary = HOST_BINARY) {
  // Plain files rather than pipes carry the streams, so the child never blocks on a full pipe and
  // the parent reads them only once the child has exited.
  TempDir scratch;
  writeFile(scratch / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 reads the prepared input; descriptors 1 and 2 are created or truncated with mode
  // 0600, so each run starts from empty outputs.
  posix_spawn_file_actions_addopen(&actions, 0, (scratch / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (scratch / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (scratch / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child's argv[0] is the binary path itself, followed by the given arguments in order.
  std::vector<std::string> text{binary};
  text.insert(text.end(), arguments.begin(), arguments.end());
  auto argv = nullEnded(text);
  // Without a display the default opener is none.
  std::vector<std::string> envText;
  // Every other variable passes through unchanged; both the X11 and the Wayland variable must go
  // for the host to see no display.
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("DISPLAY=") &&
        !std::string_view(*e).starts_with("WAYLAND_DISPLAY="))
      envText.emplace_back(*e);
  auto envp = nullEnded(envText);
  pid_t pid = 0;
  Run run;
  // posix_spawn, not posix_spawnp, so `binary` must be a path; it is not looked up in PATH.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code; a death by signal maps to 128 plus the signal number, as shells
  // report it, so SIGSEGV (11) reads as 139.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after waitpid, so the child has finished writing both files.
  run.out = readFile(scratch / "out");
  run.err = readFile(scratch / "err");
  return run;
}

// Parses each newline-ended line as one JSON value; empty text gives an empty vector, and a line
// that is not JSON makes json::parse throw, which fails the test.
std::vector<json> lines(const std::string& text) {
  std::vector<json> parsed;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    parsed.push_back(json::parse(line));
  return parsed;
}

// One console request asking TVAppUpdate for the installed version under id 1; the trailing
// newline ends the line so the host reads it.
const std::string versionCall =
    R"({"op":"call","id":1,"module":"TVAppUpdate","method":"getInstalledVersion"})"
    "\n";

// The resolve event the built bundle gives for versionCall, built from the build number and
// version text the build defines.
json installedVersion() {
  return {{"event", "resolve"},
          {"id", 1},
          {"value", {{"build", BUILD_NUMBER}, {"version", SHORT_VERSION_TEXT}}}};
}

std::string usageLine() {
  return "usage: tessavore-host [OPTION ...] [--] [URL ...]";
}

}  // namespace

// Only the first line of output is compared; the cases show help wins over a bundle path that does
// not exist, and version wins over an unknown option after it.
TEST(CommandLineEndToEnd, HelpAndVersionPrintOnStandardOutputAndExitZero) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  std::string version = std::string("tessavore-host ") + SHORT_VERSION_TEXT + " (build " +
                        std::to_string(BUILD_NUMBER) + ")";
  for (const auto& [arguments, firstLine] : std::vector<Case>{
           {{"--help"}, usageLine()},
           {{"-h"}, usageLine()},
           {{"--bundle", "/nowhere", "--help"}, usageLine()},
           {{"--version"}, version},
           {{"--version", "--bogus"}, version},
       }) {
    SCOPED_TRACE(arguments.front());
    auto run = runHost(arguments);
    EXPECT_EQ(run.status, 0);
    // With no newline, find gives npos and substr takes the whole output.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), firstLine);
    EXPECT_EQ(run.err, "");
  }
}

// Each spelling of each option, joined and separate, must appear in the help.
TEST(CommandLineEndToEnd, TheHelpNamesEveryOption) {
  auto help = runHost({"--help"}).out;
  for (const char* option : {"--bundle DIR", "--bundle=DIR", "--opener CMD", "--opener=CMD",
                             "-h, --help", "--version", "--", "URL ..."})
    EXPECT_THAT(help, HasSubstr(option));
}

// The help names the reference in the sources and where an install puts it; both are there.
TEST(CommandLineEndToEnd, TheHelpNamesTheReferenceWhereItIs) {
  auto help = runHost({"--help"}).out;
  // Newlines become spaces so a phrase the help wraps across lines still matches.
  std::replace(help.begin(), help.end(), '\n', ' ');
  EXPECT_THAT(help, HasSubstr("docs/console.md in the sources"));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::path(SOURCE_DIR) / "docs/console.md"));
  const std::string before = "installed as ";
  auto start = help.find(before);
  auto end = help.find(" under the install prefix");
  ASSERT_TRUE(start != std::string::npos && end != std::string::npos && start < end) << help;
  // Takes the text between the two phrases: help reading "installed as a/b.md under the install
  // prefix" gives "a/b.md".
  auto installed = help.substr(start + before.size(), end - start - before.size());
  TempDir prefix;
  // runHost serves here to run CMake's install step into an empty prefix; the path the help names
  // must then exist under that prefix.
  auto install = runHost({"--install", BUILD_DIR, "--prefix", prefix.path()}, "", CMAKE_COMMAND);
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix / installed)) << installed;
}

// The version line printed by --version must match, field by field, the version and build the
// bundle resolves through the TVAppUpdate call.
TEST(CommandLineEndToEnd, TheVersionIsTheOneTheBundleReports) {
  auto printed = runHost({"--version"}).out;
  auto run = runHost({"--opener", "none"}, versionCall);
  auto output = lines(run.out);
  ASSERT_FALSE(output.empty());
  // The last output line is the resolve for id 1.
  const auto& value = output.back()["value"];
  EXPECT_EQ(printed, "tessavore-host " + value["version"].get<std::string>() + " (build " +
                         std::to_string(value["build"].get<long>()) + ")\n");
}

// Each bad command line exits 2, prints nothing on standard output and names the option after the
// program's name on standard error.
TEST(CommandLineEndToEnd, ABadCommandLineNamesTheOptionOnStandardErrorAndExitsTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const auto& [arguments, message] : std::vector<Case>{
           {{"--bogus"}, "unknown option '--bogus'"},
           {{"-x"}, "unknown option '-x'"},
           {{"--bogus=1"}, "unknown option '--bogus'"},
           {{"--bundle"}, "option '--bundle' needs a value"},
           {{"--opener"}, "option '--opener' needs a value"},
           {{"--bundle="}, "option '--bundle' needs a value, not the empty text"},
           {{"--opener="}, "option '--opener' needs a value, not the empty text"},
           {{"--help=yes"}, "option '--help' takes no value"},
           {{"--version=2"}, "option '--version' takes no value"},
           {{"http://[::1"}, "not a URL: 'http://[::1'"},
       }) {
    SCOPED_TRACE(arguments.front());
    // versionCall is fed so that a host which started anyway would print its resolve and fail the
    // empty-output check.
    auto run = runHost(arguments, versionCall);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("tessavore-host: " + message + "\n"));
  }
}

TEST(CommandLineEndToEnd, OptionValuesJoinedOrSeparateAndTheEndOfOptions) {
  // A minimal bundle reporting version 7.1, build 9, so the resolve proves this bundle, not the
  // built one, was loaded.
  TempDir bundle;
  std::ofstream(bundle / "Info.plist")
      << "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>7.1</string>"
         "<key>CFBundleVersion</key><string>9</string></dict></plist>\n";
  std::ofstream(bundle / "main.jsbundle") << "//\n";
  json seven = {{"event", "resolve"}, {"id", 1}, {"value", {{"build", 9}, {"version", "7.1"}}}};
  struct Case {
    std::vector<std::string> arguments;
    json launchOptions;
  };
  json dashURL = {{"UIApplicationLaunchOptionsURLKey", {"--bundle"}}};
  // Without URLs the launch options are null; after `--`, "--bundle" is taken as a URL and lands
  // under UIApplicationLaunchOptionsURLKey.
  for (const auto& [arguments, launchOptions] : std::vector<Case>{
           {{"--bundle", bundle.path(), "--opener", "none"}, nullptr},
           {{"--bundle=" + bundle.path(), "--opener=none"}, nullptr},
           {{"--opener=none", "--bundle=" + bundle.path(), "--", "--bundle"}, dashURL},
       }) {
    SCOPED_TRACE(arguments.front());
    auto run = runHost(arguments, versionCall);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    auto output = lines(run.out);
    ASSERT_EQ(output.size(), 5u);
    // The third of the five output lines carries the launch options.
    EXPECT_EQ(output[2]["launchOptions"], launchOptions);
    EXPECT_EQ(output.back(), seven);
  }
}

// Each pairing of missing, unreadable and readable files gives exactly one warning naming what the
// bundle lacks, and the host still starts and answers the call.
TEST(CommandLineEndToEnd, AnIncompleteBundleGetsOneWarningAndTheHostStillStarts) {
  enum class File { readable, missing, unreadable };
  struct Case {
    File info;
    File script;
    std::string lacking;  // what the warning says the bundle lacks
  };
  for (const auto& [info, script, lacking] : std::vector<Case>{
           {File::missing, File::missing, "no readable Info.plist and main.jsbundle"},
           {File::missing, File::readable, "no readable Info.plist"},
           {File::readable, File::missing, "no readable main.jsbundle"},
           {File::readable, File::unreadable, "unreadable main.jsbundle"},
           {File::unreadable, File::readable, "unreadable Info.plist"},
           {File::unreadable, File::unreadable, "unreadable Info.plist and main.jsbundle"},
           {File::missing, File::unreadable, "no readable Info.plist and unreadable main.jsbundle"},
       }) {
    SCOPED_TRACE(lacking);
    TempDir bundle;
    // A missing file is simply never created.
    auto make = [&](File state, const std::string& name, const std::string& contents) {
      if (state == File::readable)
        writeFile(bundle / name, contents);
      // A regular file that nobody may read, root included: a write-only kernel setting.
      if (state == File::unreadable)
        std::filesystem::create_symlink("/proc/sys/vm/drop_caches", bundle / name);
    };
    make(info, "Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
    make(script, "main.jsbundle", "//\n");
    auto run = runHost({"--bundle", bundle.path(), "--opener", "none"}, versionCall);
    EXPECT_EQ(run.status, 0);
    // "them" only when neither file is readable: a readable Info.plist with an unreadable script
    // gives false, so the warning ends "without it".
    bool both = info != File::readable && script != File::readable;
    EXPECT_EQ(run.err, "tessavore-host: warning: " + lacking + " in the bundle " + bundle.path() +
                           "; starting without " + (both ? "them" : "it") + "\n");
    auto output = lines(run.out);
    ASSERT_EQ(output.size(), 5u);
    EXPECT_EQ(output.front(), json({{"event", "appServices.configured"}}));
    // The bundle answers for a script file that is there, readable or not.
    EXPECT_EQ(output[2]["bundleURL"].is_null(), script == File::missing);
    EXPECT_EQ(output.back()["event"], "resolve");
  }
}

// An Info.plist that is not a property list is reported as unreadable, not as missing, and the
// host still exits 0.
TEST(CommandLineEndToEnd, AnInfoPlistThatIsNotAPropertyListIsNotReadable) {
  TempDir bundle;
  std::ofstream(bundle / "Info.plist") << "not a property list\n";
  std::ofstream(bundle / "main.jsbundle") << "//\n";
  auto run = runHost({"--bundle", bundle.path(), "--opener", "none"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("unreadable Info.plist in the bundle"));
}

// With no --bundle the host uses the built bundle, which must give no warning and resolve the
// installed version.
TEST(CommandLineEndToEnd, TheBuiltBundleGivesNoWarning) {
  auto run = runHost({"--opener", "none"}, versionCall);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(lines(run.out).back(), installedVersion());
}
