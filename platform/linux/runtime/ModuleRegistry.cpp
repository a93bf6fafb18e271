#include <array>

#include "platform/linux/runtime/ModuleRegistry.h"

namespace platform {
namespace {

// Filled by load-time constructors before any dynamic initialisation: constant-initialised
// storage only.
constinit std::array<const ModuleClass*, 16> registry{};
constinit std::size_t registered = 0;

}  // namespace

void registerScriptModule(const ModuleClass& moduleClass) {
  if (registered < registry.size())
    registry[registered++] = &moduleClass;
}

std::span<const ModuleClass* const> registeredScriptModules() {
  return {registry.data(), registered};
}

}  // namespace platform
