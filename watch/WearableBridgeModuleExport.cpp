#include "watch/WearableBridgeModule.h"

namespace {

constexpr platform::RecordAccessor records[] = {
    &WearableBridgeModule::exportRecord_syncSnapshot,
    &WearableBridgeModule::exportRecord_isWatchReachable,
    &WearableBridgeModule::exportRecord_pushWatchStatus,
    &WearableBridgeModule::exportRecord_syncAuthToken,
    &WearableBridgeModule::exportRecord_clearAuthToken,
    &WearableBridgeModule::exportRecord_addListener,
    &WearableBridgeModule::exportRecord_removeListeners,
};

constexpr platform::MethodBinding methods[] = {
    platform::bindMethod<&WearableBridgeModule::syncSnapshot>("syncSnapshot:resolve:reject:"),
    platform::bindMethod<&WearableBridgeModule::isWatchReachable>("isWatchReachable:reject:"),
    platform::bindMethod<&WearableBridgeModule::pushWatchStatus>("pushWatchStatus:resolve:reject:"),
    platform::bindMethod<&WearableBridgeModule::syncAuthToken>(
        "syncAuthToken:apiBaseUrl:resolve:reject:"),
    platform::bindMethod<&WearableBridgeModule::clearAuthToken>("clearAuthToken:reject:"),
    platform::bindMethod<&WearableBridgeModule::addListener>("addListener:"),
    platform::bindMethod<&WearableBridgeModule::removeListeners>("removeListeners:"),
};

constexpr platform::ModuleClass moduleClass{
    "WearableBridgeModule",
    &WearableBridgeModule::scriptVisibleName,
    &WearableBridgeModule::needsMainQueueSetup,
    records,
    methods,
    []() -> std::shared_ptr<platform::ScriptModule> { return WearableBridgeModule::create(); },
};

}  // namespace

std::string_view WearableBridgeModule::scriptVisibleName() {
  return "";
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_syncSnapshot() {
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

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_addListener() {
  static constexpr platform::ExportedMethodRecord record{"", "addListener:(NSString *)eventName",
                                                         false};
  return record;
}

const platform::ExportedMethodRecord& WearableBridgeModule::exportRecord_removeListeners() {
  static constexpr platform::ExportedMethodRecord record{"", "removeListeners:(double)count",
                                                         false};
  return record;
}

// First of the three module registrations: WearableBridgeModule 101, PlatformModule 102,
// TVAppUpdate 103.
SCRIPT_MODULE_LOAD_TIME_REGISTRATION(WearableBridgeModule, 101, moduleClass)
