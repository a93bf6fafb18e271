/*
 * Starts an external program for a single argument through posix_spawnp, which searches PATH for
 * the program name. The child's signal mask and dispositions are reset and its standard streams
 * redirected before it runs; a detached thread then waits for it so the caller returns at once.
 */
#include "platform/linux/uikit/Opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

// Passed unchanged, so the opener inherits the host's environment.
extern char** environ;

namespace standin {
namespace {

// Releases the spawn attributes and file actions on every path.
struct SpawnSettings {
  SpawnSettings() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace

bool runOpener(const std::string& program, const std::string& argument) {
  SpawnSettings settings;
  // The host blocks its stop signals in every thread and ignores SIGPIPE; the opener starts
  // with none blocked and their default actions.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&settings.attributes, &none);
  posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
  // The mask and default lists set above take effect only with these flags.
  posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Descriptor 0 is reopened on /dev/null in the child, so the opener reads end-of-file at once.
  posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&settings.actions, 2, 1);

  // argv needs non-const char pointers, so the texts are copied into locals that outlive the spawn
  // call.
  std::vector<std::string> text{program, argument};
  std::vector<char*> argv{text[0].data(), text[1].data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number rather than setting errno, hence the message from that
  // result.
  int failed = posix_spawnp(&pid, program.c_str(), &settings.actions, &settings.attributes,
                            argv.data(), environ);
  if (failed != 0) {
    std::cerr << "tessavore-host: cannot start " + program + ": " +
                     std::system_category().message(failed) + "\n";
    return false;
  }
  // The thread waits for this pid only and discards its status.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace standin
