#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Guarded.h"
#include "platform/dispatch.h"
#include "platform/linux/runtime/ModuleRegistry.h"
#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/module.h"

namespace standin {

// The UI runtime's module side: creates the registered modules, owns them, and calls their
// exported methods by script-visible name on each module's own serial queue.
class ScriptRuntime {
 public:
  explicit ScriptRuntime(
      std::shared_ptr<platform::ScriptLayer> layer,
      std::span<const platform::ModuleClass* const> classes = platform::registeredScriptModules());

  // Creates every module once, in registration order; on the main queue for a module that
  // asks for main-queue set-up. Later calls do nothing.
  void createModules();

  // Calls a method and waits for its synchronous work; a refusal is reported as a fault. The
  // method is handed the arguments' texts, not copies.
  void call(const platform::CallId& id, std::string_view moduleName, std::string_view methodName,
            platform::Array arguments);

  std::shared_ptr<platform::ScriptModule> module(std::string_view name) const;
  std::vector<std::string> moduleNames() const;

 private:
  struct Method {
    const platform::ExportedMethod* exported;
    bool blocking;
  };
  struct Instance {
    std::string name;
    std::shared_ptr<platform::ScriptModule> module;
    std::shared_ptr<platform::DispatchQueue> queue;
    std::map<std::string, Method, std::less<>> methods;
  };

  Instance instantiate(const platform::ModuleClass& moduleClass);
  const Instance* find(std::string_view name) const;
  bool convert(const platform::CallId& id, const Instance& instance, std::string_view methodName,
               const Method& method, platform::Array& arguments,
               std::vector<platform::Argument>& converted);

  std::shared_ptr<platform::ScriptLayer> layer_;
  std::vector<const platform::ModuleClass*> classes_;
  struct Modules {
    bool created = false;
    std::vector<Instance> instances;  // fixed once created is set
  };
  platform::Guarded<Modules> modules_;
};

}  // namespace standin
