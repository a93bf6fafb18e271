/*
 * Describes PlatformModule to the runtime: a table of its two exported methods, a module class
 * with its name, main-queue answer and a factory, and one record per method. The module is
 * registered at load time with order number 102.
 */
#include "host/PlatformModule.h"

namespace {

// Lists both exported methods.
constexpr platform::ExportedMethod methods[] = {
    SCRIPT_EXPORTED_METHOD(PlatformModule, isMacCatalyst),
    SCRIPT_EXPORTED_METHOD(PlatformModule, getDistributionChannel),
};

constexpr platform::ModuleClass moduleClass{
    "PlatformModule",
    &PlatformModule::scriptVisibleName,
    &PlatformModule::needsMainQueueSetup,
    methods,
    []() -> std::shared_ptr<platform::ScriptModule> { return std::make_shared<PlatformModule>(); },
};

}  // namespace

std::string_view PlatformModule::scriptVisibleName() {
  return "";
}

const platform::ExportedMethodRecord& PlatformModule::exportRecord_isMacCatalyst() {
  static constexpr platform::ExportedMethodRecord record{"", "isMacCatalyst", true};
  return record;
}

const platform::ExportedMethodRecord& PlatformModule::exportRecord_getDistributionChannel() {
  static constexpr platform::ExportedMethodRecord record{"", "getDistributionChannel", true};
  return record;
}

// Second of the three module registrations: WearableBridgeModule 101, PlatformModule 102,
// TVAppUpdate 103.
SCRIPT_MODULE_LOAD_TIME_REGISTRATION(PlatformModule, 102, moduleClass)
