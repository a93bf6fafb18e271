// Feeds bytes to the console as one input line, with the core and watch ops registered and a
// runtime that holds a module to call; output goes to a stream that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "console/Console.h"
#include "console/CoreOps.h"
#include "console/WatchOps.h"
#include "tests/console/EchoModule.h"

namespace {

// Takes every byte written and keeps none, so that the console writes on as to a reader.
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

struct Harness {
  Harness() {
    const platform::ModuleClass* classes[] = {&echoClass};
    runtime = std::make_unique<standin::ScriptRuntime>(console, classes);
    runtime->createModules();
    console::registerCoreOps(*console, *runtime);
    console::registerWatchOps(*console);
  }

  Discard discard;
  std::ostream out{&discard};
  std::shared_ptr<console::Console> console = std::make_shared<console::Console>(out);
  std::unique_ptr<standin::ScriptRuntime> runtime;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* harness = new Harness();  // lives as long as the queues that may reach it
  harness->console->handleLine(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
