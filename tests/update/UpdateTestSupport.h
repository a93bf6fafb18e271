#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/linux/foundation/DefaultNotificationCenter.h"
#include "platform/linux/runtime/ScriptRuntime.h"
#include "tests/support/RecordingScriptLayer.h"
#include "tests/support/TempDir.h"
#include "tests/update/UpdateFakes.h"
#include "update/TVAppUpdate.h"

// The class that the export unit registered at load time.
inline const platform::ModuleClass& updateModuleClass() {
  // Throws std::logic_error when no class has runtimeName TVAppUpdate, so a missing registration
  // fails the fixture at construction instead of giving a bad reference.
  auto classes = platform::registeredScriptModules();
  auto found = std::find_if(classes.begin(), classes.end(),
                            [](auto* c) { return c->runtimeName == "TVAppUpdate"; });
  if (found == classes.end())
    throw std::logic_error("TVAppUpdate is not registered");
  return **found;
}

// The update module created by the runtime stand-in, with a recording script layer and the
// default notification centre.
class UpdateModuleTest : public ::testing::Test {
 protected:
  UpdateModuleTest() { startRuntime(); }

  // Replaces any earlier runtime, so calling it again gives a fresh module on the same layer and
  // centre.
  void startRuntime() {
    runtime = std::make_unique<standin::ScriptRuntime>(layer, classes);
    runtime->createModules();
  }

  std::shared_ptr<TVAppUpdate> module() const {
    // static_pointer_cast does not check the type; it relies on the module named TVAppUpdate being
    // a TVAppUpdate.
    return std::static_pointer_cast<TVAppUpdate>(runtime->module("TVAppUpdate"));
  }

  void call(int id, std::string_view method, platform::Array arguments = {}) {
    runtime->call(platform::CallId(id), "TVAppUpdate", method, arguments);
  }

  // Resolves and rejects for the id in arrival order; more than one entry means the call settled
  // twice.
  std::vector<RecordingScriptLayer::Entry> settlesOf(int id) const {
    std::vector<RecordingScriptLayer::Entry> found;
    for (auto& entry : layer->entries())
      if ((entry.kind == "resolve" || entry.kind == "reject") && entry.id == platform::CallId(id))
        found.push_back(entry);
    return found;
  }

  std::size_t eventCount(const std::string& name) const {
    auto events = layer->of("event");
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](auto& e) { return e.name == name; }));
  }

  std::shared_ptr<RecordingScriptLayer> layer = std::make_shared<RecordingScriptLayer>();
  std::shared_ptr<standin::DefaultNotificationCenter> centre =
      std::make_shared<standin::DefaultNotificationCenter>();
  ScopedInstall<platform::NotificationCenter> installCentre{centre};
  // A one-element array, so the runtime sees exactly one module class.
  const platform::ModuleClass* classes[1] = {&updateModuleClass()};
  std::unique_ptr<standin::ScriptRuntime> runtime;
};
