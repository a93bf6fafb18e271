/*
 * Registers the update module with the script runtime. A table lists its four exported methods, a
 * module class ties the name and main-queue-setup functions to that table, and a factory builds
 * the module. Each per-method record holds the selector text its exported method is matched by.
 * The listener pair comes from the platform's shared listener templates rather than records of its
 * own.
 */
#include "update/TVAppUpdate.h"

namespace {

constexpr platform::ExportedMethod methods[] = {
    SCRIPT_EXPORTED_METHOD(TVAppUpdate, getInstalledVersion),
    SCRIPT_EXPORTED_METHOD(TVAppUpdate, downloadAndOpenDmg),
    platform::exportAddListener<TVAppUpdate>(),
    platform::exportRemoveListeners<TVAppUpdate>(),
};

// Goes through create() rather than the private constructor, so the module is owned by a shared
// pointer from the start; the result widens to the runtime's base module type.
std::shared_ptr<platform::ScriptModule> construct() {
  return TVAppUpdate::create();
}

// needsMainQueueSetup answers false here, so this module sets nothing up on the main queue.
constexpr platform::ModuleClass moduleClass{
    "TVAppUpdate", &TVAppUpdate::scriptVisibleName, &TVAppUpdate::needsMainQueueSetup, methods,
    &construct,
};

}  // namespace

std::string_view TVAppUpdate::scriptVisibleName() {
  return "";
}

const platform::ExportedMethodRecord& TVAppUpdate::exportRecord_getInstalledVersion() {
  static constexpr platform::ExportedMethodRecord record{
      "", "getInstalledVersion:(ResolveHandler)resolve rejecter:(RejectHandler)reject", false};
  return record;
}

const platform::ExportedMethodRecord& TVAppUpdate::exportRecord_downloadAndOpenDmg() {
  static constexpr platform::ExportedMethodRecord record{
      "",
      "downloadAndOpenDmg:(NSString *)urlString version:(NSString *)version "
      "resolver:(ResolveHandler)resolve rejecter:(RejectHandler)reject",
      false};
  return record;
}

const platform::ExportedMethodRecord& TVAppUpdate::exportRecord_addListener() {
  return platform::ListenerRecords<TVAppUpdate>::addListener;
}

const platform::ExportedMethodRecord& TVAppUpdate::exportRecord_removeListeners() {
  return platform::ListenerRecords<TVAppUpdate>::removeListeners;
}

// Third of the three module registrations: WearableBridgeModule 101, PlatformModule 102,
// TVAppUpdate 103.
SCRIPT_MODULE_LOAD_TIME_REGISTRATION(TVAppUpdate, 103, moduleClass)
