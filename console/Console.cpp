#include "console/Console.h"

#include <new>

namespace console {
namespace {

std::string dump(const Json& line) {
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string idText(const platform::CallId& id) {
  if (const auto* text = id.as<std::string>())
    return *text;
  return dump(toJson(id));
}

// `head` and then `tail`, with the id between them.
std::string withId(const Json& head, const platform::CallId& id, const Json& tail) {
  auto text = dump(head);
  text.pop_back();
  text += ",\"id\":";
  text += idText(id);
  if (tail.empty())
    return text + '}';
  auto rest = dump(tail);
  rest.front() = ',';
  return text + rest;
}

std::string errorLine(const std::string& message, const std::optional<std::string>& op,
                      const std::optional<platform::CallId>& id) {
  Json head{{"event", "error"}, {"message", message}};
  if (op)
    head["op"] = *op;
  return id ? withId(head, *id, Json::object()) : dump(head);
}

}  // namespace

void Console::addOp(std::string name, Op op) {
  ops_.emplace(std::move(name), Handler{std::move(op), nullptr});
}

void Console::addCallOp(std::string name, CallOp op) {
  ops_.emplace(std::move(name), Handler{nullptr, std::move(op)});
}

void Console::readUntilEnd(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    if (!handleLine(line))
      return;
  }
}

bool Console::handleLine(std::string_view text) {
  try {
    return handle(text);
  } catch (const std::bad_alloc&) {
    error("out of memory for this line");
  } catch (const std::exception& failure) {
    error(std::string("could not handle the line: ") + failure.what());
  } catch (...) {
    error("could not handle the line");
  }
  return true;
}

bool Console::handle(std::string_view text) {
  if (text.find_first_not_of(" \t\r") == std::string_view::npos)
    return true;
  ParsedLine parsed;
  try {
    parsed = parseLine(text);
  } catch (const BadLine& bad) {
    error(bad.what());
    return true;
  }
  const auto& line = parsed.value;
  if (!line.is_object() || !line.contains("op") || !line["op"].is_string()) {
    error("a line must be an object with a string \"op\"");
    return true;
  }
  const auto& name = line["op"].get_ref<const std::string&>();
  if (name == "quit")
    return false;
  auto handler = ops_.find(name);
  if (handler == ops_.end()) {
    error("unknown op " + name, name);
    return true;
  }
  std::optional<platform::CallId> id;
  if (handler->second.callOp && parsed.idText)
    id = platform::CallId(std::move(*parsed.idText));
  try {
    if (!handler->second.callOp)
      handler->second.op(line);
    else if (id)
      handler->second.callOp(line, *id);
    else
      throw BadLine("\"" + name + "\" needs an \"id\"");
  } catch (const BadLine& bad) {
    error(bad.what(), name, id);
  } catch (const nlohmann::json::exception& bad) {
    error(bad.what(), name, id);
  } catch (const std::bad_alloc&) {
    error("out of memory for this line", name, id);
  } catch (const std::exception& failure) {
    error(std::string("could not handle the line: ") + failure.what(), name, id);
  } catch (...) {
    error("could not handle the line", name, id);
  }
  return true;
}

void Console::error(const std::string& message, const std::optional<std::string>& op,
                    const std::optional<platform::CallId>& id) {
  write([&] { return errorLine(message, op, id); });
}

void Console::report(std::string_view event, standin::Fields fields) {
  write([&] {
    Json line{{"event", event}};
    for (auto& [key, value] : fields)
      line[key] = toJson(value);
    return dump(line);
  });
}

void Console::returned(const platform::CallId& id, const platform::Value& value) {
  write([&] { return withId(Json{{"event", "return"}}, id, Json{{"value", toJson(value)}}); }, id);
}

void Console::resolved(const platform::CallId& id, const platform::Value& value) {
  write([&] { return withId(Json{{"event", "resolve"}}, id, Json{{"value", toJson(value)}}); }, id);
}

void Console::rejected(const platform::CallId& id, const std::optional<std::string>& code,
                       const std::optional<std::string>& message,
                       const std::optional<platform::Error>& error) {
  write(
      [&] {
        return withId(Json{{"event", "reject"}}, id,
                      Json{{"code", code ? Json(*code) : Json(nullptr)},
                           {"message", message ? Json(*message) : Json(nullptr)},
                           {"error", toJson(error)}});
      },
      id);
}

void Console::event(const std::string& module, const std::string& name,
                    const std::optional<platform::Dictionary>& body) {
  write([&] {
    return dump(Json{{"event", "script"},
                     {"module", module},
                     {"name", name},
                     {"body", body ? toJson(*body) : Json(nullptr)}});
  });
}

void Console::fault(const std::string& message, const std::optional<platform::CallId>& id) {
  // Only calls have ids.
  error(message, id ? std::optional<std::string>("call") : std::nullopt, id);
}

void Console::write(const std::function<std::string()>& build,
                    const std::optional<platform::CallId>& id) noexcept {
  std::string failure;
  try {
    writeText(build());
    return;
  } catch (const BadLine& bad) {
    failure = bad.what();
  } catch (const std::bad_alloc&) {
    failure = "out of memory for this line";
  } catch (...) {
    failure = "could not write the line";
  }
  try {
    writeText(errorLine(failure, id ? std::optional<std::string>("call") : std::nullopt, id));
  } catch (...) {
    // Nothing more can be said on the console.
  }
}

void Console::writeText(const std::string& text) {
  std::lock_guard lock(outMutex_);
  out_ << text << '\n';
  out_.flush();
}

}  // namespace console
