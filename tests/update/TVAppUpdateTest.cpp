/*
 * Tests the TVAppUpdate module's other calls and its events. It reads the installed version and
 * build from the bundle's info dictionary and forwards the check-for-updates notification to the
 * script layer. It detaches its observer when destroyed and sends progress events only while a
 * listener is registered. Each test drives the module through call() on the fixture's runtime, or
 * builds it directly, and reads the results from the recording script layer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "platform/linux/filemanager/LinuxFileManager.h"
#include "tests/update/UpdateTestSupport.h"

using platform::Dictionary;
using platform::Value;

namespace {

// nullopt leaves that key out of the info dictionary; the expected fields are what the resolved
// dictionary must hold.
struct VersionCase {
  std::optional<Value> shortVersion;
  std::optional<Value> build;
  std::string expectedVersion;
  std::int64_t expectedBuild;
};

class InstalledVersionTest : public UpdateModuleTest {};

// The version is used when it is a non-empty string, even whitespace, and otherwise becomes '0'.
// The build must be a string of ASCII digits with an optional sign that fits in 64 bits, so '0042'
// gives 42 and '-0' gives 0. Anything else gives 0, including a number value or a value one past
// either int64 limit.
TEST_F(InstalledVersionTest, ResolvesTheBundleVersionAndTheParsedBuildWithFallBacks) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const std::vector<VersionCase> cases = {
      {Value("2.4.1"), Value("57"), "2.4.1", 57},
      {std::nullopt, Value("57"), "0", 57},
      {Value(std::int64_t{3}), Value("57"), "0", 57},
      {Value(""), Value("57"), "0", 57},
      {Value(" "), Value("57"), " ", 57},
      {Value("1.2.3-beta"), Value("57"), "1.2.3-beta", 57},
      {Value("1"), Value("+42"), "1", 42},
      {Value("1"), Value("0042"), "1", 42},
      {Value("1"), Value("-3"), "1", -3},
      {Value("1"), Value("-0"), "1", 0},
      {Value("1"), Value("1.0"), "1", 0},
      {Value("1"), Value("12 "), "1", 0},
      {Value("1"), Value(" 12"), "1", 0},
      {Value("1"), Value("12a"), "1", 0},
      {Value("1"), Value("+"), "1", 0},
      {Value("1"), Value("-"), "1", 0},
      {Value("1"), Value("+-1"), "1", 0},
      {Value("1"), Value(""), "1", 0},
      {Value("1"), std::nullopt, "1", 0},
      {Value("1"), Value(std::int64_t{57}), "1", 0},
      {Value("1"), Value("9223372036854775807"), "1", max},
      {Value("1"), Value("-9223372036854775808"), "1", min},
      {Value("1"), Value("9223372036854775808"), "1", 0},
      {Value("1"), Value("-9223372036854775809"), "1", 0},
      {Value("1"), Value("\xD9\xA3"), "1", 0},  // ARABIC-INDIC DIGIT THREE
  };
  int id = 0;
  for (const auto& c : cases) {
    Dictionary info;
    if (c.shortVersion)
      info["CFBundleShortVersionString"] = *c.shortVersion;
    if (c.build)
      info["CFBundleVersion"] = *c.build;
    // A fresh bundle for each row, undone at the end of the iteration, so each call sees only that
    // row's info.
    ScopedInstall<platform::Bundle> bundle(std::make_shared<FakeBundle>(info));
    call(++id, "getInstalledVersion");
    auto settles = settlesOf(id);
    ASSERT_EQ(settles.size(), 1u);
    EXPECT_EQ(settles[0].kind, "resolve");
    EXPECT_EQ(settles[0].value,
              Value(Dictionary{{"version", c.expectedVersion}, {"build", c.expectedBuild}}))
        << "build text row " << id;
  }
}

class UpdateEventsTest : public UpdateModuleTest {};

// Each post of the check notification reaches the layer as one event without a body, even before
// any listener is added and whatever object and user info were posted. Other names send nothing,
// so three of the four posts produce events.
TEST_F(UpdateEventsTest, EachMenuPostSendsOneEventWithoutBodyWhetherOrNotAnyoneListens) {
  centre->post(
      {"TVCheckForUpdatesRequested", Value("any object"), Dictionary{{"key", Value("value")}}});
  centre->post({"TVCheckForUpdatesRequested", std::nullopt, std::nullopt});
  call(1, "addListener", {Value("TVCheckForUpdatesRequested")});
  centre->post({"TVCheckForUpdatesRequested", std::nullopt, std::nullopt});
  centre->post({"SomethingElse", std::nullopt, std::nullopt});

  auto events = layer->of("event");
  ASSERT_EQ(events.size(), 3u);
  for (const auto& event : events) {
    EXPECT_EQ(event.module, "TVAppUpdate");
    EXPECT_EQ(event.name, "TVCheckForUpdatesRequested");
    EXPECT_EQ(event.body, std::nullopt);
  }
  EXPECT_TRUE(layer->of("fault").empty());
}

// Forwards to the real centre and records who is added and removed.
class RecordingCentre : public platform::NotificationCenter {
 public:
  // Records the observer's raw pointer before passing it on, so the test can compare it with what
  // is removed later.
  void addObserver(std::weak_ptr<const void> observer, std::string name, Handler handler) override {
    added.push_back(observer.lock().get());
    inner.addObserver(std::move(observer), std::move(name), std::move(handler));
  }
  void removeObserver(const void* observer) override {
    removed.push_back(observer);
    inner.removeObserver(observer);
  }
  void post(const platform::Notification& notification) override { inner.post(notification); }

  standin::DefaultNotificationCenter inner;
  std::vector<const void*> added;
  std::vector<const void*> removed;
};

// The module registers one observer when modules are created and removes that same one when
// destroyed, so a later post sends no event.
TEST(UpdateObserverTest, AfterDestructionAPostReachesNothing) {
  auto layer = std::make_shared<RecordingScriptLayer>();
  auto centre = std::make_shared<RecordingCentre>();
  ScopedInstall<platform::NotificationCenter> install(centre);
  const platform::ModuleClass* classes[] = {&updateModuleClass()};
  auto runtime = std::make_unique<standin::ScriptRuntime>(layer, classes);
  runtime->createModules();
  ASSERT_EQ(centre->added.size(), 1u);
  centre->post({"TVCheckForUpdatesRequested", std::nullopt, std::nullopt});
  ASSERT_EQ(layer->of("event").size(), 1u);

  runtime.reset();  // the runtime owned the module's only reference
  // Comparing the two vectors checks both that exactly one removal happened and that it names the
  // observer that was added.
  EXPECT_EQ(centre->removed, centre->added);
  centre->post({"TVCheckForUpdatesRequested", std::nullopt, std::nullopt});
  EXPECT_EQ(layer->of("event").size(), 1u);
}

// Destroys the module while another thread keeps posting, over fifty rounds. The test passes when
// no fault reaches the layer and, under the race detector, when no race is reported.
TEST(UpdateObserverTest, DestructionRacingPostsIsSafe) {
  auto layer = std::make_shared<RecordingScriptLayer>();
  auto centre = std::make_shared<standin::DefaultNotificationCenter>();
  ScopedInstall<platform::NotificationCenter> install(centre);
  for (int round = 0; round < 50; ++round) {
    auto module = updateModuleClass().construct();
    // Connected directly, without a runtime, so reset() below drops the test's reference while the
    // poster is running.
    std::static_pointer_cast<platform::ScriptEventEmitter>(module)->connectScriptLayer(
        "TVAppUpdate", layer);
    std::atomic<bool> posting{true};
    std::thread poster([&] {
      while (posting)
        centre->post({"TVCheckForUpdatesRequested", std::nullopt, std::nullopt});
    });
    // Gives the poster a chance to start before the module is destroyed.
    std::this_thread::yield();
    module.reset();
    posting = false;
    poster.join();
  }
  EXPECT_TRUE(layer->of("fault").empty());
}

// Progress events go out only while at least one listener is registered, whatever name it listened
// for, so after one of two listeners is removed, progress still flows. Each event body carries the
// total written so far and the expected total as given, including -1.
TEST_F(UpdateEventsTest, ListenerBookkeepingSwitchesProgressAndEachEventSentIsADeclaredOne) {
  auto factory = std::make_shared<FakeURLSessionFactory>();
  ScopedInstall<platform::URLSessionFactory> sessions(factory);
  // HOME points at a missing folder; the task is still created, as the assertion below requires,
  // and it is never finished, so only its progress callbacks are used.
  auto files = std::make_shared<standin::LinuxFileManager>(
      [](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "HOME" ? std::optional<std::string>("/nonexistent")
                                                : std::nullopt;
      });
  ScopedInstall<platform::FileManager> fileManager(files);
  call(1, "downloadAndOpenDmg", {Value("http://127.0.0.1:9/x.dmg"), Value("1")});
  ASSERT_EQ(factory->tasks().size(), 1u);
  auto& task = *factory->tasks()[0];
  auto delegate = factory->delegate().lock();

  // The arguments are the bytes in this write, the total so far and the expected total; an event
  // reports the last two.
  delegate->didWriteData(task, 10, 10, 100);  // nobody listens yet
  call(2, "addListener", {Value("TVAppUpdateProgress")});
  call(3, "addListener", {Value("TVCheckForUpdatesRequested")});
  delegate->didWriteData(task, 20, 30, 100);
  call(4, "removeListeners", {Value(1.0)});
  delegate->didWriteData(task, 30, 60, -1);  // one listener left
  call(5, "removeListeners", {Value(1.0)});
  delegate->didWriteData(task, 40, 100, 100);

  auto events = layer->of("event");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].body, (Dictionary{{"bytesWritten", 30}, {"totalBytes", 100}}));
  EXPECT_EQ(events[1].body, (Dictionary{{"bytesWritten", 60}, {"totalBytes", -1}}));
  // Each addListener and removeListeners call returns to the layer, four in all.
  EXPECT_EQ(layer->of("return").size(), 4u);

  // Its two kinds of event, in the order it declares them: an undeclared name would reach the
  // script layer as a fault instead.
  centre->post({"TVCheckForUpdatesRequested", std::nullopt, std::nullopt});
  // Collapses runs of the same name, leaving the order in which the two kinds first appeared.
  std::vector<std::string> kinds;
  for (const auto& event : layer->of("event"))
    if (kinds.empty() || kinds.back() != event.name)
      kinds.push_back(event.name);
  EXPECT_EQ(kinds, (std::vector<std::string>{"TVAppUpdateProgress", "TVCheckForUpdatesRequested"}));
  // Matching the module's declared list shows that both names are declared, and in this order.
  EXPECT_EQ(kinds, module()->eventNames());
  EXPECT_TRUE(layer->of("fault").empty());
}

}  // namespace
