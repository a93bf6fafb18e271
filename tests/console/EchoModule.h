/*
 * Defines a test module with a method that does nothing and a method that resolves with its text
 * or rejects without one. Each method has an export record, and the method table and module class
 * let the platform list them and build instances.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/module.h"

// A module whose methods return, resolve and reject, for driving the console without the
// application's modules.
class EchoModule : public platform::ScriptModule {
 public:
  // Does nothing and returns nothing, so a call that only returns can be driven.
  void ping() {}
  // Resolves with the text; rejects when there is none.
  void echo(std::optional<std::string> text, platform::ResolveHandler resolve,
            platform::RejectHandler reject) {
    // A missing text rejects with code E_NO_TEXT and no error object, then returns so resolve is
    // never called as well.
    if (!text) {
      reject("E_NO_TEXT", "No text", std::nullopt);
      return;
    }
    resolve(*text);
  }

  static const platform::ExportedMethodRecord& exportRecord_ping() {
    static constexpr platform::ExportedMethodRecord record{"", "ping", false};
    return record;
  }
  static const platform::ExportedMethodRecord& exportRecord_echo() {
    static constexpr platform::ExportedMethodRecord record{
        "", "echo:(NSString *)text resolver:(ResolveHandler)resolve rejecter:(RejectHandler)reject",
        false};
    return record;
  }
};

// One entry per method, ping then echo, built by the macro from the class and method name.
inline constexpr platform::ExportedMethod echoMethods[] = {
    SCRIPT_EXPORTED_METHOD(EchoModule, ping),
    SCRIPT_EXPORTED_METHOD(EchoModule, echo),
};
// Each call of the factory makes a fresh instance; the two callbacks before the table return an
// empty view and false.
inline constexpr platform::ModuleClass echoClass{
    "EchoModule",
    [] { return std::string_view(); },
    [] { return false; },
    echoMethods,
    []() -> std::shared_ptr<platform::ScriptModule> { return std::make_shared<EchoModule>(); },
};
