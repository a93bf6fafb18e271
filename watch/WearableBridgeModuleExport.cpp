/*
 * Registers the watch bridge with the script runtime. A table lists its seven exported methods:
 * five of the module's own plus the shared listener pair. A module class pairs the name and
 * main-queue-setup functions with that table, and a lambda builds the module through create().
 * Each record gives the selector text its method is matched by, naming the argument and completion
 * keywords in order.
 */
#include "watch/WearableBridgeModule.h"

namespace {

constexpr platform::ExportedMethod methods[] = {
    SCRIPT_EXPORTED_METHOD(WearableBridgeModule, syncSnapshot),
    SCRIPT_EXPORTED_METHOD(WearableBridgeModule, isWatchReachable),
    SCRIPT_EXPORTED_METHOD(WearableBridgeModule, pushWatchStatus),
    SCRIPT_EXPORTED_METHOD(WearableBridgeModule, syncAuthToken),
    SCRIPT_EXPORTED_METHOD(WearableBridgeModule, clearAuthToken),
    platform::exportAddListener<WearableBridgeModule>(),
    platform::exportRemoveListeners<WearableBridgeModule>(),
};

// needsMainQueueSetup answers true here, which matches the module's rule that construction, and
// with it the session set-up in create, runs on the main queue.
constexpr platform::ModuleClass moduleClass{
    "WearableBridgeModule",
    &WearableBridgeModule::scriptVisibleName,
    &WearableBridgeModule::needsMainQueueSetup,
    methods,
    []() -> std::shared_ptr<platform::ScriptModule> { return WearableBridgeModule::create(); },
};

}  // namespace

std::string_view WearableBridgeModule::scriptVisibleName() {
  return "";
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_syncSnapshot() {
  // The completion pair is named with resolve: and reject: keywords here, while the update
  // module's records use resolver: and rejecter:.
  static constexpr platform::ExportedMethodRecord record{
      "",
      "syncSnapshot:(NSString *)jsonString resolve:(ResolveHandler)resolve "
      "reject:(RejectHandler)reject",
      false};
  return record;
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_isWatchReachable() {
  static constexpr platform::ExportedMethodRecord record{
      "", "isWatchReachable:(ResolveHandler)resolve reject:(RejectHandler)reject", false};
  return record;
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_pushWatchStatus() {
  static constexpr platform::ExportedMethodRecord record{
      "",
      "pushWatchStatus:(NSString *)message resolve:(ResolveHandler)resolve "
      "reject:(RejectHandler)reject",
      false};
  return record;
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_syncAuthToken() {
  static constexpr platform::ExportedMethodRecord record{
      "",
      "syncAuthToken:(NSString *)token apiBaseUrl:(NSString *)apiBaseUrl "
      "resolve:(ResolveHandler)resolve reject:(RejectHandler)reject",
      false};
  return record;
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_clearAuthToken() {
  static constexpr platform::ExportedMethodRecord record{
      "", "clearAuthToken:(ResolveHandler)resolve reject:(RejectHandler)reject", false};
  return record;
}

// The listener pair comes from the platform's shared templates; which events it covers is set by
// the module's eventNames.
const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_addListener() {
  return platform::ListenerRecords<WearableBridgeModule>::addListener;
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_removeListeners() {
  return platform::ListenerRecords<WearableBridgeModule>::removeListeners;
}

// First of the three module registrations: WearableBridgeModule 101, PlatformModule 102,
// TVAppUpdate 103.
SCRIPT_MODULE_LOAD_TIME_REGISTRATION(WearableBridgeModule, 101, moduleClass)
