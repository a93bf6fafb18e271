/*
 * Tests method declaration parsing and the dispatch of standin::ScriptRuntime over a
 * RecordingScriptLayer, which logs every outcome (resolve, reject, fault, event, return) with its
 * call id and kind, in order. The tests read that log back. SampleModule supplies methods with a
 * completion pair, text and number parameters, listener bookkeeping and events. MisboundModule
 * binds declarations that do not match their member functions, so the runtime must report each one
 * and refuse calls to it. Modules exist only after createModules(), which the fixture calls in
 * SetUp.
 */
#include <gtest/gtest.h>

#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "platform/linux/runtime/MethodDeclaration.h"
#include "platform/linux/runtime/ScriptRuntime.h"
#include "tests/support/RecordingScriptLayer.h"

using platform::Array;
using platform::ParameterType;
using platform::Value;

namespace {

// A module with a completion pair, a text and a number parameter, and listener bookkeeping.
class SampleModule : public platform::ScriptEventEmitter {
 public:
  // Declares only "sampleEvent"; emitting any other name reaches the layer as a fault instead of
  // an event.
  std::vector<std::string> eventNames() const override { return {"sampleEvent"}; }
  void listeningStarted() override { transitions.push_back("started"); }
  void listeningStopped() override { transitions.push_back("stopped"); }

  void echo(std::optional<std::string> text, double number, platform::ResolveHandler resolve,
            platform::RejectHandler reject) {
    // A null script argument arrives as std::nullopt and is rejected with code E_NO_TEXT;
    // otherwise it resolves with a dictionary echoing both arguments.
    if (!text) {
      reject("E_NO_TEXT", "No text", std::nullopt);
      return;
    }
    resolve(platform::Dictionary{{"text", *text}, {"number", number}});
  }
  // Settles twice on purpose: the runtime must deliver the resolve and turn the late reject into a
  // fault.
  void settleTwice(platform::ResolveHandler resolve, platform::RejectHandler reject) {
    resolve(Value());
    reject("E_LATE", "Too late", std::nullopt);
  }
  // A null name is sent as an empty event name.
  void emit(std::optional<std::string> name) { sendScriptEvent(name.value_or("")); }
  // Takes its completion handler before the script's argument; it is exported only through a
  // misbound record that the runtime refuses.
  void early(platform::ResolveHandler resolve, std::optional<std::string> text) {
    resolve(text.value_or(""));
  }

  std::vector<std::string> transitions;

  // Each record is a function-local static constexpr, so every call returns the same object; the
  // empty first field leaves the script name to the declaration, which is "echo".
  static const platform::ExportedMethodRecord& exportRecord_echo() {
    static constexpr platform::ExportedMethodRecord record{
        "",
        "echo:(NSString *)text number:(double)number resolver:(ResolveHandler)resolve "
        "rejecter:(RejectHandler)reject",
        false};
    return record;
  }
  static const platform::ExportedMethodRecord& exportRecord_settleTwice() {
    static constexpr platform::ExportedMethodRecord record{
        "", "settleTwice:(ResolveHandler)resolve rejecter:(RejectHandler)reject", false};
    return record;
  }
  static const platform::ExportedMethodRecord& exportRecord_emit() {
    static constexpr platform::ExportedMethodRecord record{"", "emit:(NSString *)name", false};
    return record;
  }
  static const platform::ExportedMethodRecord& exportRecord_addListener() {
    return platform::ListenerRecords<SampleModule>::addListener;
  }
  static const platform::ExportedMethodRecord& exportRecord_removeListeners() {
    return platform::ListenerRecords<SampleModule>::removeListeners;
  }
};

// The listener entries come from the exportAddListener and exportRemoveListeners helpers rather
// than from declarations written here.
constexpr platform::ExportedMethod sampleMethods[] = {
    SCRIPT_EXPORTED_METHOD(SampleModule, echo),
    SCRIPT_EXPORTED_METHOD(SampleModule, settleTwice),
    SCRIPT_EXPORTED_METHOD(SampleModule, emit),
    platform::exportAddListener<SampleModule>(),
    platform::exportRemoveListeners<SampleModule>(),
};
constexpr platform::ModuleClass sampleClass{
    "SampleModule",
    [] { return std::string_view(); },
    [] { return false; },
    sampleMethods,
    []() -> std::shared_ptr<platform::ScriptModule> { return std::make_shared<SampleModule>(); },
};

// Declarations the runtime refuses. The first five are bound to SampleModule::echo, which takes
// a text, a number and the pair: none of them is its own. The last is SampleModule::early's own,
// but its completion handler comes before the script's argument.
constexpr const char* misboundDeclarations[] = {
    "echo:(double)text number:(NSString *)number resolver:(ResolveHandler)resolve "
    "rejecter:(RejectHandler)reject",
    "echo:(NSString *)text resolver:(ResolveHandler)resolve rejecter:(RejectHandler)reject",
    "echo:(NSString *)text number:(double)number resolver:(ResolveHandler)resolve",
    "echo",
    "echo:(NSString *)text number:(float)number resolver:(ResolveHandler)resolve "
    "rejecter:(RejectHandler)reject",
    "early:(ResolveHandler)resolve text:(NSString *)text",
};
// Gives each misbound declaration its own static record, returned from a function as exportMethod
// takes it. Index 4 declares a float, a type parseDeclaration refuses outright.
template <std::size_t I>
const platform::ExportedMethodRecord& misboundRecord() {
  static constexpr platform::ExportedMethodRecord record{"", misboundDeclarations[I], false};
  return record;
}
// The last entry is correctly bound, so the module keeps one callable method after the others are
// refused.
constexpr platform::ExportedMethod misboundMethods[] = {
    platform::exportMethod<&SampleModule::echo>(&misboundRecord<0>),
    platform::exportMethod<&SampleModule::echo>(&misboundRecord<1>),
    platform::exportMethod<&SampleModule::echo>(&misboundRecord<2>),
    platform::exportMethod<&SampleModule::echo>(&misboundRecord<3>),
    platform::exportMethod<&SampleModule::echo>(&misboundRecord<4>),
    platform::exportMethod<&SampleModule::early>(&misboundRecord<5>),
    SCRIPT_EXPORTED_METHOD(SampleModule, emit),
};
// Keeps the method list one longer than the declaration list, for the well-bound emit.
static_assert(std::size(misboundMethods) == std::size(misboundDeclarations) + 1);
// The factory makes a SampleModule, so the emit entry acts with SampleModule's event names.
constexpr platform::ModuleClass misboundClass{
    "MisboundModule",
    [] { return std::string_view(); },
    [] { return false; },
    misboundMethods,
    []() -> std::shared_ptr<platform::ScriptModule> { return std::make_shared<SampleModule>(); },
};

class ScriptRuntimeTest : public ::testing::Test {
 protected:
  // Modules are created right away, so every test starts with a live SampleModule and an empty
  // layer log.
  void SetUp() override {
    const platform::ModuleClass* classes[] = {&sampleClass};
    runtime = std::make_unique<standin::ScriptRuntime>(layer, classes);
    runtime->createModules();
  }
  // The static_cast holds because sampleClass's factory makes a SampleModule.
  SampleModule& sample() { return static_cast<SampleModule&>(*runtime->module("SampleModule")); }

  std::shared_ptr<RecordingScriptLayer> layer = std::make_shared<RecordingScriptLayer>();
  std::unique_ptr<standin::ScriptRuntime> runtime;
};

}  // namespace

// The selector keeps each keyword with its colon, the script name is the first keyword without the
// colon, and the parameters follow in order. For example, "fetch:(NSString *)url into:..." gives
// "fetch:into:resolver:rejecter:", "fetch", and text, text, resolve, reject. A second argument
// overrides the script name.
TEST(DeclarationTest, ReadsSelectorScriptNameAndTypes) {
  struct Case {
    const char* text;
    const char* selector;
    const char* scriptName;
    std::vector<ParameterType> parameters;
  };
  const Case cases[] = {
      {"ping", "ping", "ping", {}},
      {"setLevel:(double)level", "setLevel:", "setLevel", {ParameterType::number}},
      {"fetch:(NSString *)url into:(NSString *)folder resolver:(ResolveHandler)resolve "
       "rejecter:(RejectHandler)reject",
       "fetch:into:resolver:rejecter:",
       "fetch",
       {ParameterType::text, ParameterType::text, ParameterType::resolve, ParameterType::reject}},
  };
  for (const auto& c : cases) {
    auto declaration = platform::parseDeclaration(c.text);
    ASSERT_TRUE(declaration) << c.text;
    EXPECT_EQ(declaration->selector, c.selector);
    EXPECT_EQ(declaration->scriptName, c.scriptName);
    EXPECT_EQ(declaration->parameters, c.parameters);
  }
  EXPECT_EQ(platform::parseDeclaration("ping", "custom")->scriptName, "custom");
}

TEST(DeclarationTest, RefusesMalformedTexts) {
  // Refused forms: empty text, a bare space, a float type, a name-less parameter, a type without
  // parentheses, an empty keyword, a trailing space, a double space, and "NSString*" without its
  // space.
  for (const char* text : {"", "two words", "x:(float)f", "x:(double)", "x:double y", ":(double)d",
                           "x:(double)d ", "x:(double)d  y:(double)e", "x:(NSString*)s"})
    EXPECT_FALSE(platform::parseDeclaration(text)) << text;
}

// createModules reports one fault per misbound record, in declaration order, each message
// containing the declaration text. Calls to refused methods then fault with their call id, while
// emit still works.
TEST(ScriptRuntimeStartTest, ReportsEveryRecordNotDeclaringItsMethodAndLeavesItUncallable) {
  auto layer = std::make_shared<RecordingScriptLayer>();
  const platform::ModuleClass* classes[] = {&misboundClass};
  standin::ScriptRuntime runtime(layer, classes);
  runtime.createModules();
  auto faults = layer->of("fault");
  ASSERT_EQ(faults.size(), std::size(misboundDeclarations));
  for (std::size_t i = 0; i < faults.size(); ++i) {
    ASSERT_TRUE(faults[i].message);
    EXPECT_NE(faults[i].message->find(misboundDeclarations[i]), std::string::npos)
        << *faults[i].message;
  }

  runtime.call(1, "MisboundModule", "echo", Array{"hi", 1});
  runtime.call(2, "MisboundModule", "early", Array{"hi"});
  runtime.call(3, "MisboundModule", "emit", Array{"sampleEvent"});
  auto entries = layer->entries();
  // After the creation faults come four entries: faults for calls 1 and 2, then the event and
  // return of call 3.
  ASSERT_EQ(entries.size(), faults.size() + 4);
  EXPECT_EQ(entries[faults.size()].kind, "fault");
  EXPECT_EQ(entries[faults.size()].id, platform::CallId(1));
  EXPECT_EQ(entries[faults.size() + 1].kind, "fault");
  EXPECT_EQ(entries[faults.size() + 1].id, platform::CallId(2));
  EXPECT_EQ(entries[faults.size() + 2].kind, "event");
  EXPECT_EQ(entries[faults.size() + 3].kind, "return");
}

// An integer argument reaches a double parameter as 3.0. A null first argument becomes
// std::nullopt, and echo rejects it.
TEST_F(ScriptRuntimeTest, CallsByScriptNameWithConvertedArguments) {
  runtime->call(1, "SampleModule", "echo", Array{"hi", std::int64_t{3}});
  runtime->call(2, "SampleModule", "echo", Array{Value(), 2.5});
  auto entries = layer->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "resolve");
  EXPECT_EQ(entries[0].value, Value(platform::Dictionary{{"text", "hi"}, {"number", 3.0}}));
  EXPECT_EQ(entries[1].kind, "reject");
  EXPECT_EQ(entries[1].code, "E_NO_TEXT");
}

// Every refusal names the method as the script wrote it, not by its selector.
TEST_F(ScriptRuntimeTest, RefusesWrongArgumentsWithoutCalling) {
  struct Case {
    const char* module;
    const char* method;
    Array arguments;
    std::string message;
  };
  // Counts exclude the resolve/reject pair, so echo takes 2. Arguments are numbered from 1; text
  // accepts a string or null; a boolean is not a number; unknown names are refused for both method
  // and module.
  const Case refused[] = {
      {"SampleModule", "echo", Array{}, "SampleModule.echo takes 2 arguments, not 0"},
      {"SampleModule", "echo", Array{"a"}, "SampleModule.echo takes 2 arguments, not 1"},
      {"SampleModule", "echo", Array{"a", 1, 2}, "SampleModule.echo takes 2 arguments, not 3"},
      {"SampleModule", "echo", Array{1, 1},
       "argument 1 of SampleModule.echo must be a string or null"},
      {"SampleModule", "echo", Array{"a", "b"}, "argument 2 of SampleModule.echo must be a number"},
      {"SampleModule", "echo", Array{"a", true},
       "argument 2 of SampleModule.echo must be a number"},
      {"SampleModule", "nope", Array{}, "unknown method SampleModule.nope"},
      {"Nobody", "echo", Array{}, "unknown module Nobody"},
  };
  // Every call uses id 7, and each must give exactly one fault with no resolve or reject, so the
  // log lines up with the cases.
  for (const auto& c : refused)
    runtime->call(7, c.module, c.method, c.arguments);
  auto entries = layer->entries();
  ASSERT_EQ(entries.size(), std::size(refused));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, "fault");
    EXPECT_EQ(entries[i].id, platform::CallId(7));
    EXPECT_EQ(entries[i].message, refused[i].message);
  }
}

// The log holds the resolve and then a fault for call 3; the late reject never reaches the script.
TEST_F(ScriptRuntimeTest, ASecondSettleIsIgnoredAndReported) {
  runtime->call(3, "SampleModule", "settleTwice", Array{});
  auto entries = layer->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "resolve");
  EXPECT_EQ(entries[1].kind, "fault");
  EXPECT_EQ(entries[1].id, platform::CallId(3));
}

// The expected transitions fit a listener count: add (1, started), add (2), remove 1 (1), remove 5
// (stopped), remove 1 with none left (no change), add (started). Every call still returns.
TEST_F(ScriptRuntimeTest, ListenerBookkeepingStartsAndStopsOnce) {
  runtime->call(1, "SampleModule", "addListener", Array{"sampleEvent"});
  runtime->call(2, "SampleModule", "addListener", Array{"sampleEvent"});
  runtime->call(3, "SampleModule", "removeListeners", Array{1});
  runtime->call(4, "SampleModule", "removeListeners", Array{5});
  runtime->call(5, "SampleModule", "removeListeners", Array{1});
  runtime->call(6, "SampleModule", "addListener", Array{"sampleEvent"});
  EXPECT_EQ(sample().transitions, (std::vector<std::string>{"started", "stopped", "started"}));
  EXPECT_EQ(layer->of("return").size(), 6u);
}

// "otherEvent" is not among the module's event names, so it yields one fault and no event.
TEST_F(ScriptRuntimeTest, OnlyDeclaredEventsReachTheScriptLayer) {
  runtime->call(1, "SampleModule", "emit", Array{"sampleEvent"});
  runtime->call(2, "SampleModule", "emit", Array{"otherEvent"});
  auto events = layer->of("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].module, "SampleModule");
  EXPECT_EQ(events[0].name, "sampleEvent");
  EXPECT_EQ(layer->of("fault").size(), 1u);
}
