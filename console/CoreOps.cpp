/*
 * Registers "call", which passes the line's module, method and args with its id to the runtime,
 * and "sync", which reports "synced" once every queue is idle.
 */
#include "console/CoreOps.h"

#include <utility>

#include "platform/linux/dispatch/Dispatch.h"

namespace console {

void registerCoreOps(Console& console, standin::ScriptRuntime& runtime) {
  console.addCallOp("call", [&runtime](Line& line, const platform::CallId& id) {
    auto arguments = arrayField(line, "args");
    runtime.call(id, stringField(line, "module"), stringField(line, "method"),
                 std::move(arguments));
  });
  console.addOp("sync", [&console](Line&) {
    standin::waitUntilAllQueuesIdle();
    console.report("synced", {});
  });
}

}  // namespace console
