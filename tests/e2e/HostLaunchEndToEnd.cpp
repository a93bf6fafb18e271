/*
 * End-to-end checks of how the host binary starts, which lines it prints at launch, how
 * command-line URLs and bundle contents shape the first scene's launch options, and how it exits
 * on end of input, stop signals, a thread that cannot start and bad arguments. Most tests spawn
 * the host through HostProcess and read its output lines with finish, waitFor or next; the thread
 * test forks and execs the binary itself so it can set resource limits in the child first. The
 * helpers below build the exact lines a default launch is expected to print.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "HostProcess.h"
#include "tests/support/TempDir.h"

using nlohmann::json;

namespace {

// The background every window line must carry; the values are compared as JSON numbers, so the
// host must print exactly these.
const json launchBackground = {0, 0.01176470588, 0.09019607843, 1};

// The default launch's bundleURL: main.jsbundle inside the Tessavore.app folder next to the host
// binary, as a file URL.
std::string builtBundleScript() {
  auto path = std::filesystem::path(HOST_BINARY).parent_path() / "Tessavore.app" / "main.jsbundle";
  return "file://" + path.string();
}

// launchOptions is null when the scene has none; bundleURL is null when the bundle lacks the
// script.
json runtimeStart(const json& scene, const json& bundleURL, const json& launchOptions) {
  return {{"event", "runtime.start"},
          {"scene", scene},
          {"component", "TessavoreMobile"},
          {"bundleURL", bundleURL},
          {"launchOptions", launchOptions}};
}

json window(const std::string& scene) {
  return {{"event", "window"},
          {"scene", scene},
          {"background", launchBackground},
          {"keyAndVisible", true}};
}

}  // namespace

TEST(HostLaunchEndToEnd, LaunchesConnectsTheFirstWindowAndExitsAtEndOfInput) {
  HostProcess host;
  // finish closes standard input before it reads anything, yet all four launch lines still come
  // out before the host ends.
  auto lines = host.finish();
  EXPECT_EQ(lines, (std::vector<json>{{{"event", "appServices.configured"}},
                                      {{"event", "launched"}, {"value", true}},
                                      runtimeStart("s1", builtBundleScript(), nullptr),
                                      window("s1")}));
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(HostLaunchEndToEnd, CommandLineURLsAreTheFirstScenesLaunchOptions) {
  // Both URLs given as arguments appear, in their order, under the first scene's URL key.
  HostProcess host({"tessavore://item/1", "https://example.com/a?b=c"});
  auto start = host.waitFor("runtime.start");
  EXPECT_EQ(start["launchOptions"], json({{"UIApplicationLaunchOptionsURLKey",
                                           {"tessavore://item/1", "https://example.com/a?b=c"}}}));
  EXPECT_EQ(host.next(), window("s1"));
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(HostLaunchEndToEnd, ABundleWithoutTheScriptGivesNoBundleURL) {
  TempDir bundle;
  writeFile(bundle / "Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
  // The bundle holds an Info.plist but no main.jsbundle.
  HostProcess host({"--bundle", bundle.path(), "--opener", "none"});
  EXPECT_EQ(host.waitFor("runtime.start"), runtimeStart("s1", nullptr, nullptr));
  EXPECT_EQ(host.next(), window("s1"));
  EXPECT_EQ(host.exitStatus(), 0);
}

TEST(HostLaunchEndToEnd, StopSignalsEndTheLoopWithStatusZero) {
  for (int number : {SIGTERM, SIGINT}) {
    HostProcess host;
    // Waiting for the window first makes the signal arrive after launch has finished.
    host.waitFor("window");
    host.signal(number);
    EXPECT_EQ(host.exitStatus(), 0) << number;
  }
}

// Sanitized hosts start several times slower: fewer rounds keep the test short there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int stopRaceRounds = 100;
#else
constexpr int stopRaceRounds = 400;
#endif

TEST(HostLaunchEndToEnd, AStopSignalWhileTheFirstLineIsHandledEndsCleanly) {
  // The signal lands anywhere in the reading and handling of the first line, or after it.
  const char* rounds = std::getenv("TESSAVORE_EXIT_ROUNDS");  // raise it to soak by hand
  // A value that atoi cannot read gives 0 rounds.
  int count = rounds ? std::atoi(rounds) : stopRaceRounds;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  std::mt19937 random(std::random_device{}());
  TempDir scratch;
  const std::string errors = scratch / "stderr";
  // Stops at the first failing round so that one fault is not repeated hundreds of times.
  for (int round = 0; round < count && !testing::Test::HasFailure(); ++round) {
    // Signals cycle: round 0 SIGTERM, 1 SIGINT, 2 SIGHUP, 3 SIGTERM again.
    int number = signals[round % std::size(signals)];
    auto delay = std::chrono::microseconds(random() % 3'001);
    SCOPED_TRACE("round " + std::to_string(round) + ": signal " + std::to_string(number) +
                 " after " + std::to_string(delay.count()) + " us");
    HostProcess host({}, {}, errors);
    host.waitFor("window");
    host.send(
        {{"op", "call"}, {"id", 1}, {"module", "PlatformModule"}, {"method", "isMacCatalyst"}});
    std::this_thread::sleep_for(delay);
    host.signal(number);
    // Standard input stays open, so only the signal can end the host.
    EXPECT_EQ(host.waitForExit(), 0);
    // The constructor truncates the file each round, so this reads only this round's standard
    // error.
    EXPECT_EQ(readFile(errors), "");
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes reserve far more address space than the limits below allow.
TEST(HostLaunchEndToEnd, AThreadThatCannotStartEndsTheHostWithStatus71) {
  // Every thread's stack is as large as the stack limit, so the address space limit leaves room
  // for a first few threads only: at the lower limit one started early fails, at the higher one
  // a later one.
  constexpr rlim_t stack = rlim_t{256} << 20;
  // Two address space limits, 250 and 600 MiB, each set against a 256 MiB stack per thread.
  for (rlim_t addressSpace : {rlim_t{250} << 20, rlim_t{600} << 20}) {
    SCOPED_TRACE(addressSpace >> 20);
    TempDir dir;
    auto errorFile = dir.path() + "/stderr";
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // Forked by hand rather than through HostProcess, because the limits must be set in the child
    // before exec.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Only calls that are safe between fork and exec.
      rlimit stackLimit{stack, stack}, spaceLimit{addressSpace, addressSpace};
      int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int nothing = open("/dev/null", O_WRONLY);
      // Any setup failure exits with 127, which the check for 71 below reports.
      if (error < 0 || nothing < 0 || dup2(input[0], 0) < 0 || dup2(nothing, 1) < 0 ||
          dup2(error, 2) < 0 || setrlimit(RLIMIT_STACK, &stackLimit) != 0 ||
          setrlimit(RLIMIT_AS, &spaceLimit) != 0)
        _exit(127);
      execl(HOST_BINARY, HOST_BINARY, "--opener", "none", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    // The input stays open: only the failure may end the host, never a hang.
    int status = 0;
    // 6000 tries of 10 ms make the minute. After the kill and reap, waitpid no longer answers 0,
    // so the loop ends with a status that fails WIFEXITED.
    for (int tries = 0; waitpid(pid, &status, WNOHANG) == 0; ++tries) {
      if (tries == 6000) {  // a generous safety limit of a minute
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the host hung";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only now, after the host has ended, is its input closed.
    close(input[1]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 71);
    std::ifstream error(errorFile);
    std::string said((std::istreambuf_iterator<char>(error)), {});
    // rfind from position 0 can match only at the start, so the message must begin with this
    // prefix.
    EXPECT_EQ(said.rfind("tessavore-host: cannot start the ", 0), 0u) << said;
    EXPECT_NE(said.find(" thread: "), std::string::npos) << said;
  }
}
#endif

TEST(HostLaunchEndToEnd, AnUnknownArgumentIsAUsageError) {
  // A missing value after --bundle or --opener counts like an unknown option. Only the --opener
  // case reaches the host without an added "--opener none" in front.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--bundle"}, {"--frobnicate"}, {"--opener"}}) {
    HostProcess host(arguments);
    EXPECT_TRUE(host.finish().empty());
    EXPECT_EQ(host.exitStatus(), 2);
  }
}

TEST(HostLaunchEndToEnd, ModulesAnswerOnceTheFirstRootHasStarted) {
  HostProcess host;
  // Sent before any output is read; the answer still follows the four launch lines.
  host.send({{"op", "call"}, {"id", 1}, {"module", "PlatformModule"}, {"method", "isMacCatalyst"}});
  std::vector<json> before;
  EXPECT_EQ(host.waitFor("return", &before),
            json({{"event", "return"}, {"id", 1}, {"value", false}}));
  // Configured, launched, runtime.start and window come first, so runtime.start sits at index 2.
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[2]["event"], "runtime.start");
}
