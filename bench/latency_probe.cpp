// Round-trip latency of one console line at a time: starts a program, feeds it the lines of a
// file one by one and times each line from its write to the arrival of one reply line.
//
// usage: latency_probe LINES_FILE PROGRAM [ARG ...]
// The file's lines up to one that reads "#timed" are set-up: they are sent together, followed
// by {"op":"sync","id":"mark"}, and their replies are read until a line mentioning "synced" or
// "mark" (the floor echoes ids, the host answers sync). Each later line must draw exactly one
// reply line. Prints one JSON line: samples, p50_us, p90_us.
//
// The probe and the program (with all its threads) share the one CPU the probe starts on: a
// round trip then measures the work and two switches between them, not how long an idle CPU
// takes to wake up, which varies far more than the work does.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

class Child {
 public:
  explicit Child(std::vector<char*> argv) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
      std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      std::perror("spawn");
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }

  ~Child() {
    close(in_);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      auto n = write(in_, text.data() + done, text.size() - done);
      if (n <= 0)
        std::exit(1);
      done += static_cast<std::size_t>(n);
    }
  }

  std::string receive() {
    for (;;) {
      auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        auto line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      auto n = read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        std::fprintf(stderr, "latency_probe: the program ended early\n");
        std::exit(1);
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: latency_probe LINES_FILE PROGRAM [ARG ...]\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::vector<std::string> setUp;
  std::vector<std::string> timed;
  bool inTimed = false;
  for (std::string line; std::getline(file, line);) {
    if (line == "#timed")
      inTimed = true;
    else
      (inTimed ? timed : setUp).push_back(line);
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);  // inherited by the program
  Child child(std::vector<char*>(argv + 2, argv + argc));
  for (const auto& line : setUp)
    child.send(line);
  child.send(R"({"op":"sync","id":"mark"})");
  for (;;) {
    auto reply = child.receive();
    if (reply.find("synced") != std::string::npos || reply.find("\"mark\"") != std::string::npos)
      break;
  }
  std::vector<double> micros;
  micros.reserve(timed.size());
  for (const auto& line : timed) {
    auto start = std::chrono::steady_clock::now();
    child.send(line);
    child.receive();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (micros.empty())
    return 1;
  std::sort(micros.begin(), micros.end());
  std::printf("{\"samples\": %zu, \"p50_us\": %.2f, \"p90_us\": %.2f}\n", micros.size(),
              micros[micros.size() / 2], micros[micros.size() * 9 / 10]);
}
