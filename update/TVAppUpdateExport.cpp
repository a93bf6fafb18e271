#include "update/TVAppUpdate.h"

namespace {

constexpr platform::RecordAccessor records[] = {
    &TVAppUpdate::exportRecord_getInstalledVersion,
    &TVAppUpdate::exportRecord_downloadAndOpenDmg,
    &TVAppUpdate::exportRecord_addListener,
    &TVAppUpdate::exportRecord_removeListeners,
};

constexpr platform::MethodBinding methods[] = {
    platform::bindMethod<&TVAppUpdate::getInstalledVersion>("getInstalledVersion:rejecter:"),
    platform::bindMethod<&TVAppUpdate::downloadAndOpenDmg>(
        "downloadAndOpenDmg:version:resolver:rejecter:"),
    platform::bindMethod<&TVAppUpdate::addListener>("addListener:"),
    platform::bindMethod<&TVAppUpdate::removeListeners>("removeListeners:"),
};

std::shared_ptr<platform::ScriptModule> construct() {
  return TVAppUpdate::create();
}

constexpr platform::ModuleClass moduleClass{
    "TVAppUpdate",
    &TVAppUpdate::scriptVisibleName,
    &TVAppUpdate::needsMainQueueSetup,
    records,
    methods,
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
  static constexpr platform::ExportedMethodRecord record{"", "addListener:(NSString *)eventName",
                                                         false};
  return record;
}

const platform::ExportedMethodRecord& TVAppUpdate::exportRecord_removeListeners() {
  static constexpr platform::ExportedMethodRecord record{"", "removeListeners:(double)count",
                                                         false};
  return record;
}

// Third of the three module registrations: WearableBridgeModule 101, PlatformModule 102,
// TVAppUpdate 103.
SCRIPT_MODULE_LOAD_TIME_REGISTRATION(TVAppUpdate, 103, moduleClass)
