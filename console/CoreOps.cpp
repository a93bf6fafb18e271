#include "console/CoreOps.h"

#include "platform/linux/dispatch/Dispatch.h"

namespace console {

void registerCoreOps(Console& console, standin::ScriptRuntime& runtime) {
  console.addCallOp("call", [&runtime](const nlohmann::json& line, const platform::CallId& id) {
    platform::Array arguments;
    if (auto found = line.find("args"); found != line.end()) {
      if (!found->is_array())
        throw BadLine("\"args\" must be an array");
      arguments = arrayFromJson(*found);
    }
    runtime.call(id, stringField(line, "module"), stringField(line, "method"), arguments);
  });
  console.addOp("sync", [&console](const nlohmann::json&) {
    standin::waitUntilAllQueuesIdle();
    console.report("synced", {});
  });
}

}  // namespace console
