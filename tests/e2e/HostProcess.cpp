/*
 * Starts the host binary with pipes on its standard input and output and drives it line by line.
 * The constructor spawns it, leaving in_ as the write end and out_ as the read end. send and
 * sendRaw write newline-ended lines, nextText buffers reads in buffer_ and splits them at
 * newlines, and next, waitFor, sync and finish build on that. exitStatus and waitForExit reap the
 * host once and keep the result in status_, which the destructor checks so that it only kills a
 * host never reaped.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

// Guards a test against a host that stops answering; not a timing assertion.
constexpr int safetyLimitMs = 120'000;

}  // namespace

HostProcess::HostProcess(std::vector<std::string> arguments, std::vector<std::string> environment,
                         const std::optional<std::string>& errorFile) {
  int toChild[2];
  int fromChild[2];
  // O_CLOEXEC keeps the test's own pipe ends out of the host; the dup2 actions give the host plain
  // copies on descriptors 0 and 1.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  if (errorFile)
    posix_spawn_file_actions_addopen(&actions, 2, errorFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

  // "--opener none" is added first unless the caller passes an --opener itself; the caller's
  // arguments follow.
  std::vector<std::string> argvText{HOST_BINARY};
  // Tests never hand files or links to the desktop's real opener.
  if (std::find(arguments.begin(), arguments.end(), "--opener") == arguments.end())
    argvText.insert(argvText.end(), {"--opener", "none"});
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  auto argv = nullEnded(argvText);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e)
    envText.emplace_back(*e);
  envText.insert(envText.end(), environment.begin(), environment.end());
  auto envp = nullEnded(envText);

  // The host starts with SIGPIPE's default action, as from a shell, although this process
  // ignores it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // argvText and envText must stay alive until this call, since argv and envp point into them.
  int failed = posix_spawn(&pid_, HOST_BINARY, &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0)
    throw std::runtime_error("spawn failed");
  // Closing the child's ends here lets a host that exits show up as end of file on reads. With
  // SIGPIPE ignored just below, writes to it fail instead of ending the test.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  ::signal(SIGPIPE, SIG_IGN);
}

HostProcess::~HostProcess() {
  // Closing input first lets a host that ends at end of input do so. A host never reaped is then
  // killed and reaped, and only after that is its output closed.
  if (in_ >= 0)
    close(in_);
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0)
    close(out_);
}

void HostProcess::send(const nlohmann::json& line) {
  sendRaw(line.dump());
}

void HostProcess::sendRaw(const std::string& text) {
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  std::string line = text + "\n";
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    auto written = write(in_, data, left);
    if (written <= 0)
      throw std::runtime_error("host closed its input");
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::optional<nlohmann::json> HostProcess::next() {
  auto text = nextText();
  if (!text)
    return std::nullopt;
  return nlohmann::json::parse(*text);
}

std::optional<std::string> HostProcess::nextText() {
  for (;;) {
    // Whole lines already buffered are served before anything more is read; text after the last
    // newline stays in buffer_.
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      auto text = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return text;
    }
    if (out_ < 0)
      return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    // A timeout, end of file and a read error all end the output as none.
    if (poll(&fd, 1, safetyLimitMs) <= 0)
      return std::nullopt;
    char chunk[4096];
    auto got = read(out_, chunk, sizeof chunk);
    if (got <= 0)
      return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

nlohmann::json HostProcess::waitFor(const std::string& event,
                                    std::vector<nlohmann::json>* skipped) {
  // Lines passed over while waiting are lost unless skipped is given.
  while (auto line = next()) {
    if ((*line)["event"] == event)
      return *line;
    if (skipped)
      skipped->push_back(*line);
  }
  throw std::runtime_error("no \"" + event + "\" line before the output ended");
}

std::vector<nlohmann::json> HostProcess::sync() {
  send({{"op", "sync"}});
  std::vector<nlohmann::json> lines;
  // The synced line itself is returned by waitFor and not kept in lines.
  waitFor("synced", &lines);
  return lines;
}

std::vector<nlohmann::json> HostProcess::finish() {
  // Closing input makes the host see end of input; reading then stops at end of output or at the
  // safety limit.
  close(in_);
  in_ = -1;
  std::vector<nlohmann::json> lines;
  while (auto line = next())
    lines.push_back(*line);
  return lines;
}

void HostProcess::closeOutput() {
  close(out_);
  out_ = -1;
}

int HostProcess::exitStatus() {
  // A host still reading its input might never end, so its input is closed and its output drained
  // first.
  if (!status_ && in_ >= 0)
    finish();
  return waitForExit();
}

int HostProcess::waitForExit() {
  if (!status_) {
    // Readable once the host has ended (the system call, which every C library declares).
    auto ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (ended >= 0) {
      pollfd fd{ended, POLLIN, 0};
      // After the safety limit the host is killed, so the blocking waitpid below still returns.
      if (poll(&fd, 1, safetyLimitMs) <= 0)
        kill(pid_, SIGKILL);
      close(ended);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // A host ended by a signal gives 128 plus its number; for example, SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return *status_;
}

void HostProcess::signal(int number) {
  kill(pid_, number);
}

long HostProcess::peakResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  // Scans whitespace-separated words for the VmHWM: label and reads the number that follows it.
  for (std::string field; status >> field;) {
    if (field == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  throw std::runtime_error("no VmHWM for the host");
}
