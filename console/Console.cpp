#include "console/Console.h"

#include <new>

#include "console/LineReader.h"
#include "console/LineText.h"
#include "platform/linux/SpinPause.h"

namespace console {
namespace {

std::string dumpLine(const Json& line) {
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

// The exact JSON text of an id that came from a line; any other id as its value.
LineText& withId(LineText& line, const platform::CallId& id) {
  if (const auto* text = id.as<std::string>())
    return line.raw("id", *text);
  return line.field("id", id);
}

std::string errorLine(const std::string& message, const std::optional<std::string>& op,
                      const std::optional<platform::CallId>& id) {
  LineText line("error");
  line.text("message", message);
  if (op)
    line.text("op", *op);
  if (id)
    withId(line, *id);
  return line.finish();
}

// What the exception being handled says, as an error line puts it.
std::string currentFailure() {
  try {
    throw;
  } catch (const BadLine& bad) {
    return bad.what();
  } catch (const nlohmann::json::exception& bad) {
    return bad.what();
  } catch (const std::bad_alloc&) {
    return "out of memory for this line";
  } catch (const std::exception& failure) {
    return std::string("could not handle the line: ") + failure.what();
  } catch (...) {
    return "could not handle the line";
  }
}

}  // namespace

void Console::addOp(std::string name, Op op) {
  ops_.emplace(std::move(name), Handler{std::move(op), nullptr});
}

void Console::addCallOp(std::string name, CallOp op) {
  ops_.emplace(std::move(name), Handler{nullptr, std::move(op)});
}

void Console::readUntilEnd(int fd) {
  LineReader reader(fd);
  while (auto line = reader.next()) {
    if (!handleLine(*line))
      return;
  }
}

bool Console::handleLine(std::string_view text) {
  try {
    return handle(text);
  } catch (...) {
    error(currentFailure());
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
  } catch (...) {
    error(currentFailure(), name, id);
  }
  return true;
}

void Console::error(const std::string& message, const std::optional<std::string>& op,
                    const std::optional<platform::CallId>& id) {
  write([&] { return errorLine(message, op, id); });
}

void Console::report(std::string_view event, standin::Fields fields) {
  write([&] {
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
      return dumpLine(line);
    }
    LineText line(event);
    for (const auto& [key, value] : fields)
      line.field(key, value);
    return line.finish();
  });
}

void Console::returned(const platform::CallId& id, const platform::Value& value) {
  write(
      [&] {
        LineText line("return");
        return withId(line, id).field("value", value).finish();
      },
      id);
}

void Console::resolved(const platform::CallId& id, const platform::Value& value) {
  write(
      [&] {
        LineText line("resolve");
        return withId(line, id).field("value", value).finish();
      },
      id);
}

void Console::rejected(const platform::CallId& id, const std::optional<std::string>& code,
                       const std::optional<std::string>& message,
                       const std::optional<platform::Error>& error) {
  write(
      [&] {
        LineText line("reject");
        withId(line, id);
        code ? line.text("code", *code) : line.null("code");
        message ? line.text("message", *message) : line.null("message");
        line.field("error", toJson(error));
        return line.finish();
      },
      id);
}

void Console::event(const std::string& module, const std::string& name,
                    const std::optional<platform::Dictionary>& body) {
  write([&] {
    LineText line("script");
    line.text("module", module).text("name", name);
    body ? line.field("body", *body) : line.null("body");
    return line.finish();
  });
}

void Console::fault(const std::string& message, const std::optional<platform::CallId>& id) {
  // Only calls have ids.
  error(message, id ? std::optional<std::string>("call") : std::nullopt, id);
}

void Console::close() {
  output_.lock()->closed = true;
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

void Console::writeText(std::string_view text) {
  // Lines come from the reading thread and from queues at once, and each holds the lock only
  // for one write: a short spin usually gets it without a sleep and a wake-up call.
  auto output = output_.tryLock();
  for (int i = 0; i < 200 && !output; ++i) {
    standin::spinPause();
    output = output_.tryLock();
  }
  if (!output)
    output = output_.lock();
  Output& target = **output;
  if (target.closed)
    return;
  target.out->write(text.data(), static_cast<std::streamsize>(text.size()));
  target.out->flush();
  if (*target.out)
    return;
  // The reader went away, or the output failed otherwise. Only this first failed write closes
  // the console, so the callback runs once; it runs without the lock.
  target.closed = true;
  output.reset();
  if (outputGone_)
    outputGone_();
}

}  // namespace console
