#pragma once

#include <memory>

#include "console/Console.h"
#include "platform/linux/watch/SimulatedWatch.h"

namespace console {

// Creates the simulated watch, installs it as the device's watch framework and adds the
// watch.* ops that play the watch. Call before the runtime creates its modules.
std::shared_ptr<standin::SimulatedWatch> registerWatchOps(Console& console);

}  // namespace console
