/*
 * Turns the registered module classes into named instances, each with its checked methods and a
 * serial queue, and dispatches script calls to them. call finds the instance and method, and
 * convert checks the arguments against the parameter types and adds a completion pair when there
 * are callbacks. Blocking methods run directly; others run synchronously on the module's queue.
 * Results and refusals go back to the script layer.
 */
#include "platform/linux/runtime/ScriptRuntime.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/linux/runtime/CompletionPair.h"
#include "platform/linux/runtime/MethodDeclaration.h"

namespace standin {

using platform::ParameterType;

namespace {

const char* describe(ParameterType type) {
  switch (type) {
    case ParameterType::text:
      return "a string or null";
    case ParameterType::number:
      return "a number";
    default:
      return "a callback";
  }
}

bool isCallback(ParameterType type) {
  return type == ParameterType::resolve || type == ParameterType::reject;
}

}  // namespace

ScriptRuntime::ScriptRuntime(std::shared_ptr<platform::ScriptLayer> layer,
                             std::span<const platform::ModuleClass* const> classes)
    : layer_(std::move(layer)), classes_(classes.begin(), classes.end()) {}

// The lock is held through creation, so a concurrent find waits until every instance exists; a
// second call does nothing.
void ScriptRuntime::createModules() {
  auto modules = modules_.lock();
  if (modules->created)
    return;
  for (const auto* moduleClass : classes_)
    modules->instances.push_back(instantiate(*moduleClass));
  modules->created = true;
}

ScriptRuntime::Instance ScriptRuntime::instantiate(const platform::ModuleClass& moduleClass) {
  Instance instance;
  auto visibleName = moduleClass.scriptVisibleName();
  instance.name = visibleName.empty() ? moduleClass.runtimeName : visibleName;
  for (const auto& exported : moduleClass.methods) {
    const auto& record = exported.record();
    auto declaration = platform::parseDeclaration(record.declarationText, record.scriptName);
    // A method that fails any check is reported and left out, so a script that calls it gets
    // "unknown method"; the other methods are still registered.
    if (!declaration) {
      layer_->fault(instance.name + " declares a malformed method " + record.declarationText,
                    std::nullopt);
      continue;
    }
    // The parsed types must match the binding's types in count and in order.
    if (!std::ranges::equal(declaration->parameters, exported.parameters)) {
      layer_->fault(
          instance.name + " binds " + record.declarationText + " to a method of other parameters",
          std::nullopt);
      continue;
    }
    // The script's arguments fill the parameters in order; the pair is appended after them.
    if (!std::ranges::is_partitioned(declaration->parameters, std::not_fn(isCallback))) {
      layer_->fault(instance.name + " declares " + record.declarationText +
                        " with a completion handler before an argument of the script",
                    std::nullopt);
      continue;
    }
    instance.methods.emplace(declaration->scriptName,
                             Method{&exported, record.isBlockingSynchronous});
  }
  auto construct = [&] { instance.module = moduleClass.construct(); };
  // This blocks until the main queue has finished the construction.
  if (moduleClass.needsMainQueueSetup()) {
    platform::mainQueue().sync(construct);
  } else {
    construct();
  }
  if (auto* emitter = dynamic_cast<platform::ScriptEventEmitter*>(instance.module.get()))
    emitter->connectScriptLayer(instance.name, layer_);
  instance.queue = platform::makeSerialQueue(instance.name);
  return instance;
}

const ScriptRuntime::Instance* ScriptRuntime::find(std::string_view name) const {
  auto modules = modules_.lock();
  if (!modules->created)
    return nullptr;  // the instances are fixed only once creation has ended
  // The pointer stays valid after the lock is released because instances is not changed in this
  // file once created is set.
  for (const auto& instance : modules->instances)
    if (instance.name == name)
      return &instance;
  return nullptr;
}

bool ScriptRuntime::convert(const platform::CallId& id, const Instance& instance,
                            std::string_view methodName, const Method& method,
                            platform::Array& arguments,
                            std::vector<platform::Argument>& converted) {
  const auto& parameters = method.exported->parameters;
  // The runtime supplies the callbacks, so only the other parameters count: for (text, number,
  // resolve, reject) the script passes 2 arguments.
  auto scriptArguments = static_cast<std::size_t>(
      std::count_if(parameters.begin(), parameters.end(), [](auto t) { return !isCallback(t); }));
  // Named as the script wrote it, and only when refused, so that a good call builds no text.
  auto named = [&] { return instance.name + "." + std::string(methodName); };
  if (arguments.size() != scriptArguments) {
    layer_->fault(named() + " takes " + std::to_string(scriptArguments) + " arguments, not " +
                      std::to_string(arguments.size()),
                  id);
    return false;
  }
  if (!parameters.empty())
    converted.reserve(parameters.size());
  std::pair<platform::ResolveHandler, platform::RejectHandler> pair;
  // One pair is made per call, and only when a callback parameter exists; resolve and reject each
  // take their half.
  if (std::any_of(parameters.begin(), parameters.end(), isCallback))
    pair = platform::makeCompletionPair(id, layer_);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // Callbacks come after every script argument and the count matched, so argument is null only
    // at callback positions, where it is never read.
    auto* argument = i < arguments.size() ? &arguments[i] : nullptr;
    switch (parameters[i]) {
      case ParameterType::text:
        if (argument->isNone()) {
          converted.emplace_back(std::optional<std::string>());
          continue;
        }
        if (auto* text = argument->as<std::string>()) {
          converted.emplace_back(std::optional<std::string>(std::move(*text)));
          continue;
        }
        break;
      case ParameterType::number:
        if (const auto* real = argument->as<double>()) {
          converted.emplace_back(*real);
          continue;
        }
        // An integer is widened to double; one beyond 2^53 may lose precision.
        if (const auto* integer = argument->as<std::int64_t>()) {
          converted.emplace_back(static_cast<double>(*integer));
          continue;
        }
        break;
      case ParameterType::resolve:
        converted.emplace_back(std::move(pair.first));
        continue;
      case ParameterType::reject:
        converted.emplace_back(std::move(pair.second));
        continue;
    }
    // Reached only by a break, for example "argument 1 of <module>.<method> must be a number" when
    // a number parameter is given a string.
    layer_->fault("argument " + std::to_string(i + 1) + " of " + named() + " must be " +
                      describe(parameters[i]),
                  id);
    return false;
  }
  return true;
}

void ScriptRuntime::call(const platform::CallId& id, std::string_view moduleName,
                         std::string_view methodName, platform::Array arguments) {
  const Instance* instance = find(moduleName);
  if (instance == nullptr) {
    layer_->fault("unknown module " + std::string(moduleName), id);
    return;
  }
  auto found = instance->methods.find(methodName);
  if (found == instance->methods.end()) {
    layer_->fault("unknown method " + std::string(moduleName) + "." + std::string(methodName), id);
    return;
  }
  const Method& method = found->second;
  std::vector<platform::Argument> converted;
  if (!convert(id, *instance, methodName, method, arguments, converted))
    return;

  // A blocking method runs on the caller's thread, and its return value is reported.
  if (method.blocking) {
    layer_->returned(id, method.exported->invoke(*instance->module, converted));
    return;
  }
  // A method with callbacks reports through its pair, so only the other methods get an empty
  // returned value here.
  bool settlesLater = std::any_of(method.exported->parameters.begin(),
                                  method.exported->parameters.end(), isCallback);
  // Capturing by reference is sound because sync finishes before this frame ends.
  auto invoke = [&] { method.exported->invoke(*instance->module, converted); };
  instance->queue->sync(std::ref(invoke));  // a reference fits in the function: no allocation
  if (!settlesLater)
    layer_->returned(id, platform::Value());
}

std::shared_ptr<platform::ScriptModule> ScriptRuntime::module(std::string_view name) const {
  const Instance* instance = find(name);
  // Null when the name is unknown or the modules are not yet created.
  return instance ? instance->module : nullptr;
}

std::vector<std::string> ScriptRuntime::moduleNames() const {
  auto modules = modules_.lock();
  std::vector<std::string> names;
  for (const auto& instance : modules->instances)
    names.push_back(instance.name);
  return names;
}

}  // namespace standin
