#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Texts as the null-ended array of pointers that posix_spawn takes; the texts must outlive it.
inline std::vector<char*> nullEnded(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The host binary started with arguments and driven through its console.
class HostProcess {
 public:
  // errorFile: where the host's standard error goes; with none, to the test's own.
  explicit HostProcess(std::vector<std::string> arguments = {},
                       std::vector<std::string> environment = {},
                       const std::optional<std::string>& errorFile = std::nullopt);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  void send(const nlohmann::json& line);
  void sendRaw(const std::string& text);
  // Sends {"op":"sync"} and answers every line printed before its "synced".
  std::vector<nlohmann::json> sync();
  // The next output line, or none at end of output (or after a generous safety limit).
  std::optional<nlohmann::json> next();
  // The same, as the host wrote it (without the newline).
  std::optional<std::string> nextText();
  // Reads lines until one has the given event (and, when given, id); answers the skipped ones
  // through `skipped`.
  nlohmann::json waitFor(const std::string& event, std::vector<nlohmann::json>* skipped = nullptr);
  // Closes standard input and answers every remaining line.
  std::vector<nlohmann::json> finish();
  // Closes the end where the host's standard output is read, as a reader that goes away does;
  // nothing more is read from it.
  void closeOutput();
  // Closes standard input if still open, then waits for the exit status.
  int exitStatus();
  // Waits until the host ends by itself, its input left open (killed after a generous safety
  // limit); answers the exit status.
  int waitForExit();
  // Sends the host a signal.
  void signal(int number);
  // The most memory the host has had resident so far (VmHWM), in KiB.
  long peakResidentKiB() const;

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};
