#include "console/Console.h"

namespace console {

void Console::addOp(std::string name, Op op) {
  ops_.emplace(std::move(name), std::move(op));
}

void Console::readUntilEnd(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    if (!handleLine(line))
      return;
  }
}

bool Console::handleLine(std::string_view text) {
  if (text.find_first_not_of(" \t\r") == std::string_view::npos)
    return true;
  nlohmann::json line;
  try {
    line = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    error("malformed JSON line");
    return true;
  }
  if (!line.is_object() || !line.contains("op") || !line["op"].is_string()) {
    error("a line must be an object with a string \"op\"");
    return true;
  }
  auto name = line["op"].get<std::string>();
  if (name == "quit")
    return false;
  auto op = ops_.find(name);
  if (op == ops_.end()) {
    error("unknown op " + name);
    return true;
  }
  try {
    op->second(line);
  } catch (const BadLine& bad) {
    error(bad.what(), line.contains("id") ? std::optional(fromJson(line["id"])) : std::nullopt);
  } catch (const nlohmann::json::exception& bad) {
    error(bad.what());
  }
  return true;
}

void Console::error(const std::string& message, const std::optional<platform::Value>& id) {
  Json line{{"event", "error"}, {"message", message}};
  if (id)
    line["id"] = toJson(*id);
  write(line);
}

void Console::report(std::string_view event, standin::Fields fields) {
  Json line{{"event", event}};
  for (auto& [key, value] : fields)
    line[key] = toJson(value);
  write(line);
}

void Console::returned(const platform::CallId& id, const platform::Value& value) {
  write(Json{{"event", "return"}, {"id", toJson(id)}, {"value", toJson(value)}});
}

void Console::resolved(const platform::CallId& id, const platform::Value& value) {
  write(Json{{"event", "resolve"}, {"id", toJson(id)}, {"value", toJson(value)}});
}

void Console::rejected(const platform::CallId& id, const std::optional<std::string>& code,
                       const std::optional<std::string>& message,
                       const std::optional<platform::Error>& error) {
  write(Json{{"event", "reject"},
             {"id", toJson(id)},
             {"code", code ? Json(*code) : Json(nullptr)},
             {"message", message ? Json(*message) : Json(nullptr)},
             {"error", toJson(error)}});
}

void Console::event(const std::string& module, const std::string& name,
                    const std::optional<platform::Dictionary>& body) {
  write(Json{{"event", "script"},
             {"module", module},
             {"name", name},
             {"body", body ? toJson(*body) : Json(nullptr)}});
}

void Console::fault(const std::string& message, const std::optional<platform::CallId>& id) {
  error(message, id);
}

void Console::close() {
  std::lock_guard lock(outMutex_);
  closed_ = true;
}

void Console::write(const Json& line) {
  auto text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::lock_guard lock(outMutex_);
  if (closed_)
    return;
  out_ << text << '\n';
  out_.flush();
}

}  // namespace console
