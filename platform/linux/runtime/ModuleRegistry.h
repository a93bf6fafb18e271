#pragma once

#include <span>

#include "platform/module.h"

namespace platform {

// The classes registerScriptModule was given, in the order it was given them.
std::span<const ModuleClass* const> registeredScriptModules();

}  // namespace platform
