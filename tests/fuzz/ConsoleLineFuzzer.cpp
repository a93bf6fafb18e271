// Feeds bytes to the console as one input line, with the core and watch ops registered and a
// runtime that holds a module to call; output goes nowhere. First, wherever the fast reader of
// common lines reads the bytes, the general parser must read them to the same value and id.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "console/CommonLine.h"
#include "console/Console.h"
#include "console/CoreOps.h"
#include "console/WatchOps.h"
#include "tests/console/EchoModule.h"

namespace {

struct Harness {
  Harness() {
    const platform::ModuleClass* classes[] = {&echoClass};
    runtime = std::make_unique<standin::ScriptRuntime>(console, classes);
    runtime->createModules();
    console::registerCoreOps(*console, *runtime);
    console::registerWatchOps(*console);
  }

  std::ostream out{nullptr};  // no buffer: everything written is dropped
  std::shared_ptr<console::Console> console = std::make_shared<console::Console>(out);
  std::unique_ptr<standin::ScriptRuntime> runtime;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* harness = new Harness();  // lives as long as the queues that may reach it
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto common = console::parseCommonLine(line)) {
    auto general = console::parseAnyLine(line);  // a refusal here ends the run as a crash
    if (general.value.dump() != common->value.dump() || general.idText != common->idText)
      __builtin_trap();
  }
  harness->console->handleLine(line);
  return 0;
}
