#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
#include "platform/foundation.h"
#include "platform/uikit.h"
#include "platform/value.h"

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

enum class ParameterType : std::uint8_t { text, number, resolve, reject };

// A declaration text read once: the selector its name parts give, the script-visible method
// name and the parameter types.
struct MethodDeclaration {
  std::string selector;
  std::string scriptName;
  std::vector<ParameterType> parameters;
};
// None when the text is not a well-formed declaration.
std::optional<MethodDeclaration> parseDeclaration(std::string_view declarationText,
                                                  std::string_view scriptName = {});

// ---------------------------------------------------------------------------------------------
// The script layer, as the runtime reports to it

using CallId = Value;

class ScriptLayer {
 public:
  virtual ~ScriptLayer() = default;
  virtual void returned(const CallId& id, const Value& value) = 0;
  virtual void resolved(const CallId& id, const Value& value) = 0;
  virtual void rejected(const CallId& id, const std::optional<std::string>& code,
                        const std::optional<std::string>& message,
                        const std::optional<Error>& error) = 0;
  virtual void event(const std::string& module, const std::string& name,
                     const std::optional<Dictionary>& body) = 0;
  // Something the runtime refused or a rule a module broke (a pair settled twice, ...).
  virtual void fault(const std::string& message, const std::optional<CallId>& id) = 0;
};

// The completion pair of one call: whichever handler runs first settles the call; any later
// call of either is ignored and reported as a fault.
std::pair<ResolveHandler, RejectHandler> makeCompletionPair(CallId id,
                                                            std::weak_ptr<ScriptLayer> layer);

// ---------------------------------------------------------------------------------------------
// Modules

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
  virtual void addListener(std::optional<std::string> eventName);
  virtual void removeListeners(double count);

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

using Argument = std::variant<std::optional<std::string>, double, ResolveHandler, RejectHandler>;
using Invoker = Value (*)(ScriptModule& module, std::span<Argument> arguments);

// An entry of a class's dispatch table: a selector and the method exposed under it.
struct MethodBinding {
  std::string_view selector;
  std::span<const ParameterType> parameters;
  Invoker invoke;
};

using RecordAccessor = const ExportedMethodRecord& (*)();

// What the runtime knows of a module class.
struct ModuleClass {
  std::string_view runtimeName;
  std::string_view (*scriptVisibleName)();
  bool (*needsMainQueueSetup)();
  std::span<const RecordAccessor> recordAccessors;
  std::span<const MethodBinding> methods;
  std::shared_ptr<ScriptModule> (*construct)();
};

// Called at image load, before main; stores the class without allocating.
void registerScriptModule(const ModuleClass& moduleClass);
std::span<const ModuleClass* const> registeredScriptModules();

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

// Exposes a member function under a selector; the runtime checks the arguments' types against
// the declaration before it calls the invoker.
template <auto Method>
constexpr MethodBinding bindMethod(std::string_view selector) {
  using Parameters = typename detail::MethodTraits<decltype(Method)>::Parameters;
  return MethodBinding{selector, detail::ParameterTypes<Parameters>::value,
                       &detail::invokeMethod<Method>};
}

// The load-time constructor initialize_<Class>, run before main in priority order.
#define SCRIPT_MODULE_LOAD_TIME_REGISTRATION(Class, priority, moduleClass) \
  __attribute__((constructor(priority))) void initialize_##Class() {       \
    ::platform::registerScriptModule(moduleClass);                         \
  }

}  // namespace platform

namespace platform {

// ---------------------------------------------------------------------------------------------
// Root components, the runtime's delegate and link routing

// The runtime's handle of its bridge to the script engine.
class ScriptBridge {
 public:
  virtual ~ScriptBridge() = default;
};

// What the linked ready-made packages give the runtime.
class ScriptRuntimeDependencyProvider {
 public:
  virtual ~ScriptRuntimeDependencyProvider() = default;
  // Component name to the class of its view.
  virtual std::map<std::string, std::string> componentClasses() const = 0;
  virtual std::vector<std::string> moduleProviders() const = 0;
  virtual std::vector<std::string> modulesRequiringMainQueueSetup() const = 0;
};

// Generated by the build from the linked view packages.
class GeneratedDependencyProvider : public ScriptRuntimeDependencyProvider {
 public:
  GeneratedDependencyProvider() = default;
  std::map<std::string, std::string> componentClasses() const override;
  std::vector<std::string> moduleProviders() const override;
  std::vector<std::string> modulesRequiringMainQueueSetup() const override;
};

// Tells the runtime where its script bundle lies. The runtime calls it on any thread.
class ScriptRuntimeDelegate {
 public:
  ScriptRuntimeDelegate() = default;
  virtual ~ScriptRuntimeDelegate() = default;

  // None: no bundle.
  virtual std::optional<URL> bundleURL() { return std::nullopt; }
  virtual std::optional<URL> sourceURLForBridge(ScriptBridge& /*bridge*/) { return bundleURL(); }

  std::shared_ptr<ScriptRuntimeDependencyProvider> dependencyProvider() const {
    return *dependencyProvider_.lock();
  }
  void setDependencyProvider(std::shared_ptr<ScriptRuntimeDependencyProvider> provider) {
    *dependencyProvider_.lock() = std::move(provider);
  }

 private:
  Guarded<std::shared_ptr<ScriptRuntimeDependencyProvider>> dependencyProvider_;
};

// Starts root components in windows; one factory serves every window.
class ScriptRuntimeFactory {
 public:
  // What the installed runtime does for a factory.
  class Implementation {
   public:
    virtual ~Implementation() = default;
    virtual void factoryCreated(ScriptRuntimeFactory& /*factory*/) {}
    virtual void startRuntime(ScriptRuntimeFactory& factory, std::string_view moduleName,
                              const std::shared_ptr<UIWindow>& window,
                              const std::optional<Dictionary>& launchOptions) = 0;
  };

  explicit ScriptRuntimeFactory(std::shared_ptr<ScriptRuntimeDelegate> delegate)
      : delegate_(std::move(delegate)) {
    if (auto implementation = Installed<Implementation>::get())
      implementation->factoryCreated(*this);
  }

  const std::shared_ptr<ScriptRuntimeDelegate>& delegate() const { return delegate_; }

  // Puts the root component into the window; showing the window is the caller's.
  void startRuntime(std::string_view moduleName, const std::shared_ptr<UIWindow>& window,
                    const std::optional<Dictionary>& launchOptions) {
    if (auto implementation = Installed<Implementation>::get())
      implementation->startRuntime(*this, moduleName, window, launchOptions);
  }

 private:
  std::shared_ptr<ScriptRuntimeDelegate> delegate_;
};

// Hands links and user activities to the script layer. Answers false when no runtime is there.
class LinkRouter {
 public:
  class Implementation {
   public:
    virtual ~Implementation() = default;
    virtual bool openURL(Application& application, const URL& url,
                         const OpenURLOptions& options) = 0;
    virtual bool continueUserActivity(Application& application,
                                      const std::shared_ptr<NSUserActivity>& activity,
                                      RestorationHandler restorationHandler) = 0;
  };

  static bool openURL(Application& application, const URL& url, const OpenURLOptions& options) {
    auto implementation = Installed<Implementation>::get();
    return implementation && implementation->openURL(application, url, options);
  }
  static bool continueUserActivity(Application& application,
                                   const std::shared_ptr<NSUserActivity>& activity,
                                   RestorationHandler restorationHandler) {
    auto implementation = Installed<Implementation>::get();
    return implementation && implementation->continueUserActivity(application, activity,
                                                                  std::move(restorationHandler));
  }
};

}  // namespace platform
