#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/InputLine.h"
#include "console/LineFields.h"
#include "console/OutputLine.h"
#include "platform/Guarded.h"
#include "platform/linux/Reporter.h"
#include "platform/linux/runtime/ScriptLayer.h"

namespace console {

// What an error line is about: the op of its line and, where a call is concerned, its id.
// Lent, not copied: an id may be as long as a line.
struct ErrorAbout {
  const std::string* op = nullptr;
  const platform::CallId* id = nullptr;
  // A call's own lines, and faults the runtime finds in a call.
  static ErrorAbout call(const std::optional<platform::CallId>& id);
};

// The outside world on standard input and output: one JSON object per line each way. Each line
// is read once, into the values the ops take, and each output line is written by one writer.
class Console final : public platform::ScriptLayer, public standin::Reporter {
 public:
  // Handles one input line to the end of its synchronous work; throws BadLine, or anything,
  // for one error line.
  using Op = std::function<void(Line& line)>;
  // The same for a line that needs an "id"; given the call's id.
  using CallOp = std::function<void(Line& line, const platform::CallId& id)>;

  explicit Console(std::ostream& out) : output_(Output{&out}) {}

  void addOp(std::string name, Op op);
  void addCallOp(std::string name, CallOp op);

  // Reads and handles lines from the descriptor until end of input or a quit line, with one
  // reader for the whole input. Throws only when the reader cannot be made (no memory).
  void readUntilEnd(int fd);
  // Handles one line; answers false for quit. Throws nothing: whatever goes wrong is one error
  // line.
  bool handleLine(std::string_view line);

  // The outside world is gone: nothing more is written.
  void close();
  // Called once, on the thread whose write failed, when the output can no longer be written
  // (the reader went away); the console is closed by then. Set before any line is written.
  void onOutputGone(std::function<void()> gone) { outputGone_ = std::move(gone); }

  void report(std::string_view event, standin::Fields fields) override;

  void returned(const platform::CallId& id, const platform::Value& value) override;
  void resolved(const platform::CallId& id, const platform::Value& value) override;
  void rejected(const platform::CallId& id, const std::optional<std::string>& code,
                const std::optional<std::string>& message,
                const std::optional<platform::Error>& error) override;
  void event(const std::string& module, const std::string& name,
             const std::optional<platform::Dictionary>& body) override;
  void fault(const std::string& message, const std::optional<platform::CallId>& id) override;

 private:
  struct Handler {
    Op op;
    CallOp callOp;
  };

  // Reads the line into `input` and handles it; fills `about` from `input` as soon as the line
  // is read: its op, and its id where the op is a call's.
  bool handle(std::string_view text, InputLine& input, ErrorAbout& about);
  static std::string errorLine(const std::string& message, const ErrorAbout& about);
  void error(const std::string& message, const ErrorAbout& about = {});
  // Writes the line `build` makes; when it cannot be made (a value nested too deep, no
  // memory), an error line about `about` instead. Throws nothing, so no caller's thread ends
  // on it.
  void write(const std::function<std::string()>& build, const ErrorAbout& about = {}) noexcept;
  // A whole line, newline included.
  void writeText(std::string_view text);

  struct Output {
    std::ostream* out;
    bool closed = false;
  };
  platform::Guarded<Output> output_;
  std::function<void()> outputGone_;
  std::map<std::string, Handler, std::less<>> ops_;  // filled before reading starts
};

}  // namespace console
