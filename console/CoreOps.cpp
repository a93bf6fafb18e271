#include "console/CoreOps.h"

#include "platform/linux/dispatch/Dispatch.h"

namespace console {

void registerCoreOps(Console& console, standin::ScriptRuntime& runtime) {
  console.addOp("call", [&runtime](const nlohmann::json& line) {
    if (!line.contains("id"))
      throw BadLine("\"call\" needs an \"id\"");
    auto id = fromJson(line["id"]);
    auto arguments = line.value("args", nlohmann::json::array());
    if (!arguments.is_array())
      throw BadLine("\"args\" must be an array");
    runtime.call(id, stringField(line, "module"), stringField(line, "method"),
                 *fromJson(arguments).as<platform::Array>());
  });
  console.addOp("sync", [&console](const nlohmann::json&) {
    standin::waitUntilAllQueuesIdle();
    console.report("synced", {});
  });
}

}  // namespace console
