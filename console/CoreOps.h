#pragma once

#include "console/Console.h"
#include "platform/linux/runtime/ScriptRuntime.h"

namespace console {

// "call" and "sync".
void registerCoreOps(Console& console, standin::ScriptRuntime& runtime);

}  // namespace console
