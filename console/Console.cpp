#include "console/Console.h"

#include "console/LineReader.h"
#include "console/LineText.h"

namespace console {

void Console::addOp(std::string name, Op op) {
  ops_.emplace(std::move(name), std::move(op));
}

void Console::readUntilEnd(int fd) {
  LineReader reader(fd);
  while (auto line = reader.next()) {
    if (!handleLine(*line))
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
  bool repeated = false;
  for (std::size_t i = 0; i < fields.size() && !repeated; ++i) {
    repeated = fields[i].first == "event";
    for (std::size_t j = 0; j < i && !repeated; ++j)
      repeated = fields[j].first == fields[i].first;
  }
  if (repeated) {  // a repeated key replaces the earlier value in place, as the object does
    Json line{{"event", event}};
    for (auto& [key, value] : fields)
      line[key] = toJson(value);
    write(line);
    return;
  }
  LineText line(event);
  for (const auto& [key, value] : fields)
    line.field(key, value);
  writeText(line.finish());
}

void Console::returned(const platform::CallId& id, const platform::Value& value) {
  writeText(LineText("return").field("id", id).field("value", value).finish());
}

void Console::resolved(const platform::CallId& id, const platform::Value& value) {
  writeText(LineText("resolve").field("id", id).field("value", value).finish());
}

void Console::rejected(const platform::CallId& id, const std::optional<std::string>& code,
                       const std::optional<std::string>& message,
                       const std::optional<platform::Error>& error) {
  LineText line("reject");
  line.field("id", id);
  code ? line.text("code", *code) : line.null("code");
  message ? line.text("message", *message) : line.null("message");
  line.field("error", toJson(error));
  writeText(line.finish());
}

void Console::event(const std::string& module, const std::string& name,
                    const std::optional<platform::Dictionary>& body) {
  LineText line("script");
  line.text("module", module).text("name", name);
  body ? line.field("body", *body) : line.null("body");
  writeText(line.finish());
}

void Console::fault(const std::string& message, const std::optional<platform::CallId>& id) {
  error(message, id);
}

void Console::write(const Json& line) {
  writeText(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n');
}

void Console::writeText(std::string_view text) {
  // Lines come from the reading thread and from queues at once, and each holds the lock only
  // for one write: a short spin usually gets it without a sleep and a wake-up call.
  bool locked = outMutex_.try_lock();
  for (int i = 0; i < 200 && !locked; ++i) {
    __builtin_ia32_pause();
    locked = outMutex_.try_lock();
  }
  if (!locked)
    outMutex_.lock();
  std::lock_guard lock(outMutex_, std::adopt_lock);
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
}

}  // namespace console
