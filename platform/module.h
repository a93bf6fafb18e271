#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Guarded.h"
#include "platform/completion.h"
#include "platform/error.h"
#include "platform/value.h"

// The UI runtime as a module sees it: the records that describe exported methods, the entry
// that binds each to its member function, registration at image load, the event-sending base
// and the completion pair (platform/completion.h).

namespace platform {

// ---------------------------------------------------------------------------------------------
// Exported methods

// One per exported method, a constant for the life of the process.
struct ExportedMethodRecord {
  const char* scriptName;       // empty: the first name part of the declaration is used
  const char* declarationText;  // "name:(Type)param more:(Type)param", or a bare name
  bool isBlockingSynchronous;
};
static_assert(sizeof(bool) == 1, "isBlockingSynchronous is one byte");

// ---------------------------------------------------------------------------------------------
// Modules

// Where the runtime delivers a module's events; the runtime's own.
class ScriptLayer;

class ScriptModule : public std::enable_shared_from_this<ScriptModule> {
 public:
  virtual ~ScriptModule() = default;
};

// Base of a module that sends events; keeps the count of script listeners.
class ScriptEventEmitter : public ScriptModule {
 public:
  virtual std::vector<std::string> eventNames() const = 0;
  virtual void listeningStarted() {}
  virtual void listeningStopped() {}
  // The first listener starts listening; the count back at zero stops it. Never below zero.
  // Exported for every event-sending module as they are (exportAddListener below): a module
  // hooks the two calls above, not these.
  void addListener(std::optional<std::string> eventName);
  void removeListeners(double count);

  // Delivers an event of one of eventNames() to the script layer.
  void sendScriptEvent(const std::string& name, std::optional<Dictionary> body = std::nullopt);

  // Called by the runtime when it creates the module.
  void connectScriptLayer(std::string moduleName, std::weak_ptr<ScriptLayer> layer);

 private:
  struct Listening {
    long listenerCount = 0;
    std::string moduleName;
    std::weak_ptr<ScriptLayer> layer;
  };
  Guarded<Listening> listening_;
};

// The kinds of parameter a declaration can name, and the C++ type each arrives as.
enum class ParameterType : std::uint8_t { text, number, resolve, reject };
using Argument = std::variant<std::optional<std::string>, double, ResolveHandler, RejectHandler>;
using Invoker = Value (*)(ScriptModule& module, std::span<Argument> arguments);

using RecordAccessor = const ExportedMethodRecord& (*)();

// One exported method: its record, and the member function the runtime calls for it. The
// runtime takes the selector from the record's declaration and refuses the entry when the
// declared parameters are not the member function's.
struct ExportedMethod {
  RecordAccessor record;
  std::span<const ParameterType> parameters;
  Invoker invoke;
};

// What the runtime knows of a module class.
struct ModuleClass {
  std::string_view runtimeName;
  std::string_view (*scriptVisibleName)();
  bool (*needsMainQueueSetup)();
  std::span<const ExportedMethod> methods;  // in the order of the class's record accessors
  std::shared_ptr<ScriptModule> (*construct)();
};

// Called at image load, before main; stores the class without allocating.
void registerScriptModule(const ModuleClass& moduleClass);

namespace detail {

template <class T>
struct ParameterTypeOf;
template <>
struct ParameterTypeOf<std::optional<std::string>> {
  static constexpr ParameterType value = ParameterType::text;
};
template <>
struct ParameterTypeOf<double> {
  static constexpr ParameterType value = ParameterType::number;
};
template <>
struct ParameterTypeOf<ResolveHandler> {
  static constexpr ParameterType value = ParameterType::resolve;
};
template <>
struct ParameterTypeOf<RejectHandler> {
  static constexpr ParameterType value = ParameterType::reject;
};

template <class Method>
struct MethodTraits;
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...)> {
  using Class = C;
  using Result = R;
  using Parameters = std::tuple<std::decay_t<Args>...>;
};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) const> : MethodTraits<R (C::*)(Args...)> {};

template <class Tuple>
struct ParameterTypes;
template <class... Args>
struct ParameterTypes<std::tuple<Args...>> {
  static constexpr std::array<ParameterType, sizeof...(Args)> value{
      ParameterTypeOf<Args>::value...};
};

template <auto Method, std::size_t... I>
Value invoke(ScriptModule& module, std::span<Argument> arguments, std::index_sequence<I...>) {
  using Traits = MethodTraits<decltype(Method)>;
  using Parameters = typename Traits::Parameters;
  auto& self = static_cast<typename Traits::Class&>(module);
  if constexpr (std::is_void_v<typename Traits::Result>) {
    (self.*Method)(std::get<std::tuple_element_t<I, Parameters>>(std::move(arguments[I]))...);
    return Value();
  } else {
    return Value(
        (self.*Method)(std::get<std::tuple_element_t<I, Parameters>>(std::move(arguments[I]))...));
  }
}

template <auto Method>
Value invokeMethod(ScriptModule& module, std::span<Argument> arguments) {
  using Parameters = typename MethodTraits<decltype(Method)>::Parameters;
  return invoke<Method>(module, arguments,
                        std::make_index_sequence<std::tuple_size_v<Parameters>>());
}

}  // namespace detail

// The entry of one exported method: the accessor of its record and the member function
// exposed under the selector that record's declaration gives.
template <auto Method>
constexpr ExportedMethod exportMethod(RecordAccessor record) {
  using Traits = detail::MethodTraits<decltype(Method)>;
  static_assert(std::derived_from<typename Traits::Class, ScriptModule>);
  return ExportedMethod{record, detail::ParameterTypes<typename Traits::Parameters>::value,
                        &detail::invokeMethod<Method>};
}

// The entry of Class::method, whose record Class::exportRecord_method answers: the method is
// named once, so that no entry pairs a record with another method.
#define SCRIPT_EXPORTED_METHOD(Class, method) \
  ::platform::exportMethod<&Class::method>(&Class::exportRecord_##method)

// The records of the two listener methods, one pair of constants per event-sending class,
// answered by its exportRecord_addListener and exportRecord_removeListeners.
template <std::derived_from<ScriptEventEmitter> Module>
struct ListenerRecords {
  static constexpr ExportedMethodRecord addListener{"", "addListener:(NSString *)eventName", false};
  static constexpr ExportedMethodRecord removeListeners{"", "removeListeners:(double)count", false};
};

// The listener methods' entries: a module's own records, bound to the base's bookkeeping.
template <std::derived_from<ScriptEventEmitter> Module>
constexpr ExportedMethod exportAddListener() {
  return exportMethod<&ScriptEventEmitter::addListener>(&Module::exportRecord_addListener);
}
template <std::derived_from<ScriptEventEmitter> Module>
constexpr ExportedMethod exportRemoveListeners() {
  return exportMethod<&ScriptEventEmitter::removeListeners>(&Module::exportRecord_removeListeners);
}

// The load-time constructor initialize_<Class>, run before main in priority order.
#define SCRIPT_MODULE_LOAD_TIME_REGISTRATION(Class, priority, moduleClass) \
  __attribute__((constructor(priority))) void initialize_##Class() {       \
    ::platform::registerScriptModule(moduleClass);                         \
  }

}  // namespace platform
