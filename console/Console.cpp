#include "console/Console.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <new>
#include <variant>

#include "console/LineReader.h"
#include "platform/linux/SpinPause.h"

namespace console {
namespace {

// The last of the fields with that name: as in a JSON object, it is the one that counts.
const standin::Field* lastNamed(standin::Fields fields, std::string_view name) {
  const standin::Field* found = nullptr;
  for (const auto& field : fields)
    if (field.name() == name)
      found = &field;
  return found;
}

void setField(OutputLine& line, std::string_view name, const standin::Field& field) {
  std::visit([&](const auto* value) { line.set(name, *value); }, field.value());
}

// While a long line is read and handled, the C library's fast bins are off, and afterwards what
// it freed goes back to the system. Its small values then merge as they are freed, instead of
// waiting apart in fast bins, and go back whole; left resident, the next long line's large
// blocks would be carved out of that space and kept there in turn, so the two lines' memory
// would add up. Short lines, the many, keep the fast bins: without them, values made on one
// thread and freed on another cost a fifth more.
class LongLineMemory {
 public:
  LongLineMemory() {
#ifdef __GLIBC__
    mallopt(M_MXFAST, 0);
#endif
  }
  ~LongLineMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
    mallopt(M_MXFAST, 64 * sizeof(std::size_t) / 4);  // the library's default
#endif
  }
  LongLineMemory(const LongLineMemory&) = delete;
  LongLineMemory& operator=(const LongLineMemory&) = delete;
};

// What the exception being handled says, as an error line puts it.
std::string failureText() {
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

}  // namespace

ErrorAbout ErrorAbout::call(const std::optional<platform::CallId>& id) {
  static const std::string call = "call";
  if (!id)
    return {};
  return {&call, &*id};
}

void Console::addOp(std::string name, Op op) {
  ops_.emplace(std::move(name), Handler{std::move(op), nullptr});
}

void Console::addCallOp(std::string name, CallOp op) {
  ops_.emplace(std::move(name), Handler{nullptr, std::move(op)});
}

void Console::readUntilEnd(int fd) {
  LineReader reader(fd, maxLineLength);
  while (auto line = reader.next()) {
    if (line->tooLong) {
      error(lineTooLongMessage());
      continue;
    }
    std::optional<LongLineMemory> longLineMemory;
    if (line->text.size() >= longLineLength)
      longLineMemory.emplace();
    if (!handleLine(line->text))
      return;
  }
}

bool Console::handleLine(std::string_view text) {
  InputLine input;
  ErrorAbout about;
  try {
    return handle(text, input, about);
  } catch (...) {
    error(failureText(), about);
  }
  return true;
}

bool Console::handle(std::string_view text, InputLine& input, ErrorAbout& about) {
  if (text.find_first_not_of(" \t\r") == std::string_view::npos)
    return true;
  input = readInputLine(text);
  auto handler = input.op ? ops_.find(*input.op) : ops_.end();
  bool call = handler != ops_.end() && handler->second.callOp && input.id;
  about = {input.op ? &*input.op : nullptr, call ? &*input.id : nullptr};
  if (input.failure)
    throw BadLine(*input.failure);
  if (input.idFault)
    throw BadLine(*input.idFault);
  if (!input.op)
    throw BadLine("a line must be an object with a string \"op\"");
  const std::string& name = *input.op;
  if (name == "quit")
    return false;
  if (handler == ops_.end())
    throw BadLine("unknown op " + name);
  auto& line = *input.value.as<platform::Dictionary>();  // the line named an op
  if (!handler->second.callOp)
    handler->second.op(line);
  else if (input.id)
    handler->second.callOp(line, *input.id);
  else
    throw BadLine("\"" + name + "\" needs an \"id\"");
  return true;
}

std::string Console::errorLine(const std::string& message, const ErrorAbout& about) {
  OutputLine line("error");
  line.text("message", message);
  if (about.op)
    line.text("op", *about.op);
  if (about.id)
    line.set("id", *about.id);
  return line.finish();
}

void Console::error(const std::string& message, const ErrorAbout& about) {
  write([&] { return errorLine(message, about); });
}

void Console::report(std::string_view event, standin::Fields fields) {
  write([&] {
    // A name given again, "event" included, keeps its first place and takes its last value, as
    // members of a JSON object do.
    OutputLine line;
    if (const auto* renamed = lastNamed(fields, "event"))
      setField(line, "event", *renamed);
    else
      line.text("event", event);
    for (auto field = fields.begin(); field != fields.end(); ++field) {
      auto sameName = [&](const standin::Field& other) { return other.name() == field->name(); };
      if (field->name() != "event" && std::none_of(fields.begin(), field, sameName))
        setField(line, field->name(), *lastNamed(fields, field->name()));
    }
    return line.finish();
  });
}

void Console::returned(const platform::CallId& id, const platform::Value& value) {
  write([&] { return OutputLine("return").set("id", id).set("value", value).finish(); },
        ErrorAbout::call(id));
}

void Console::resolved(const platform::CallId& id, const platform::Value& value) {
  write([&] { return OutputLine("resolve").set("id", id).set("value", value).finish(); },
        ErrorAbout::call(id));
}

void Console::rejected(const platform::CallId& id, const std::optional<std::string>& code,
                       const std::optional<std::string>& message,
                       const std::optional<platform::Error>& error) {
  write(
      [&] {
        return OutputLine("reject")
            .set("id", id)
            .optionalText("code", code)
            .optionalText("message", message)
            .set("error", error)
            .finish();
      },
      ErrorAbout::call(id));
}

void Console::event(const std::string& module, const std::string& name,
                    const std::optional<platform::Dictionary>& body) {
  write([&] {
    OutputLine line("script");
    line.text("module", module).text("name", name);
    body ? line.set("body", *body) : line.null("body");
    return line.finish();
  });
}

void Console::fault(const std::string& message, const std::optional<platform::CallId>& id) {
  error(message, ErrorAbout::call(id));
}

void Console::close() {
  output_.lock()->closed = true;
}

void Console::write(const std::function<std::string()>& build, const ErrorAbout& about) noexcept {
  try {
    try {
      writeText(build());
    } catch (...) {
      writeText(errorLine(failureText(), about));
    }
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
