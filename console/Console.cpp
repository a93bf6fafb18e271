#include "console/Console.h"

#include <new>
#include <variant>

#include "console/LineReader.h"
#include "platform/linux/SpinPause.h"

namespace console {
namespace {

OutputLine errorLine(const std::string& message, const std::optional<std::string>& op,
                     const std::optional<platform::CallId>& id) {
  OutputLine line("error");
  line.set("message", message);
  if (op)
    line.set("op", *op);
  if (id)
    line.set("id", toJson(*id));
  return line;
}

// What the exception being handled says, as an error line puts it.
std::string currentFailure() {
  try {
    throw;
  } catch (const BadLine& bad) {
    return bad.what();
  } catch (const std::bad_alloc&) {
    return "out of memory for this line";
  } catch (const std::exception& failure) {
    return std::string("could not handle the line: ") + failure.what();
  } catch (...) {
    return "could not handle the line";
  }
}

std::string lineTooLongMessage() {
  return "line longer than " + std::to_string(maxLineLength) + " bytes (4 MiB)";
}

}  // namespace

void Console::addOp(std::string name, Op op) {
  ops_.emplace(std::move(name), Handler{std::move(op), nullptr});
}

void Console::addCallOp(std::string name, CallOp op) {
  ops_.emplace(std::move(name), Handler{nullptr, std::move(op)});
}

void Console::readUntilEnd(int fd) {
  LineReader reader(fd, maxLineLength);
  while (auto line = reader.next()) {
    if (line->tooLong)
      error(lineTooLongMessage());
    else if (!handleLine(line->text))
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
  InputLine input;
  try {
    input = readInputLine(text);
  } catch (const BadLine& bad) {
    error(bad.what());
    return true;
  }
  auto* line = input.value.as<platform::Dictionary>();
  const auto* opField = line ? fieldOf(*line, "op") : nullptr;
  const auto* name = opField ? opField->as<std::string>() : nullptr;
  if (!name) {
    error("a line must be an object with a string \"op\"");
    return true;
  }
  if (*name == "quit")
    return false;
  auto handler = ops_.find(*name);
  if (handler == ops_.end()) {
    error("unknown op " + *name, *name);
    return true;
  }
  try {
    if (input.idFault)
      throw BadLine(*input.idFault);
    if (!handler->second.callOp)
      handler->second.op(*line);
    else if (input.id)
      handler->second.callOp(*line, *input.id);
    else
      throw BadLine("\"" + *name + "\" needs an \"id\"");
  } catch (...) {
    error(currentFailure(), *name, handler->second.callOp ? input.id : std::nullopt);
  }
  return true;
}

void Console::error(const std::string& message, const std::optional<std::string>& op,
                    const std::optional<platform::CallId>& id) {
  write([&] { return errorLine(message, op, id); });
}

void Console::report(std::string_view event, standin::Fields fields) {
  write([&] {
    OutputLine line(event);
    for (const auto& field : fields)
      std::visit([&](const auto* value) { line.set(field.name(), toJson(*value)); }, field.value());
    return line;
  });
}

void Console::returned(const platform::CallId& id, const platform::Value& value) {
  write([&] { return OutputLine("return").set("id", toJson(id)).set("value", toJson(value)); }, id);
}

void Console::resolved(const platform::CallId& id, const platform::Value& value) {
  write([&] { return OutputLine("resolve").set("id", toJson(id)).set("value", toJson(value)); },
        id);
}

void Console::rejected(const platform::CallId& id, const std::optional<std::string>& code,
                       const std::optional<std::string>& message,
                       const std::optional<platform::Error>& error) {
  write(
      [&] {
        return OutputLine("reject")
            .set("id", toJson(id))
            .set("code", code ? Json(*code) : Json(nullptr))
            .set("message", message ? Json(*message) : Json(nullptr))
            .set("error", toJson(error));
      },
      id);
}

void Console::event(const std::string& module, const std::string& name,
                    const std::optional<platform::Dictionary>& body) {
  write([&] {
    return OutputLine("script")
        .set("module", module)
        .set("name", name)
        .set("body", body ? toJson(*body) : Json(nullptr));
  });
}

void Console::fault(const std::string& message, const std::optional<platform::CallId>& id) {
  // Only calls have ids.
  error(message, id ? std::optional<std::string>("call") : std::nullopt, id);
}

void Console::close() {
  output_.lock()->closed = true;
}

void Console::write(const std::function<OutputLine()>& build,
                    const std::optional<platform::CallId>& id) noexcept {
  std::string failure;
  try {
    writeText(build().text());
    return;
  } catch (const BadLine& bad) {
    failure = bad.what();
  } catch (const std::bad_alloc&) {
    failure = "out of memory for this line";
  } catch (...) {
    failure = "could not write the line";
  }
  try {
    writeText(
        errorLine(failure, id ? std::optional<std::string>("call") : std::nullopt, id).text());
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
