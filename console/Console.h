#pragma once

#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/Json.h"
#include "platform/linux/Reporter.h"
#include "platform/runtime.h"

namespace console {

// The outside world on standard input and output: one JSON object per line each way.
class Console final : public platform::ScriptLayer, public standin::Reporter {
 public:
  // Handles one parsed input line to the end of its synchronous work; throws BadLine.
  using Op = std::function<void(const nlohmann::json& line)>;

  explicit Console(std::ostream& out) : out_(out) {}

  void addOp(std::string name, Op op);

  // Reads and handles lines until end of input or a quit line.
  void readUntilEnd(std::istream& in);
  // Handles one line; answers false for quit.
  bool handleLine(std::string_view line);

  void error(const std::string& message, const std::optional<platform::Value>& id = {});

  // The outside world is gone: nothing more is written.
  void close();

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
  void write(const Json& line);

  std::ostream& out_;
  std::mutex outMutex_;
  bool closed_ = false;                         // guarded by outMutex_
  std::map<std::string, Op, std::less<>> ops_;  // filled before reading starts
};

}  // namespace console
