/*
 * Fakes of the platform roles the host depends on, each recording what it was asked. Several fakes
 * can share one CallLog, so a test can check the order of calls across them. Recorders that may be
 * called from other threads take a mutex on every write and every read, and their readers return
 * copies. FakeRuntimeFactory notes, at the moment of each start, what the application delegate's
 * window was and whether the given window was key and visible. RuntimeFakes installs the factory
 * and link-router fakes through InstalledFakes, whose destructor restores the earlier
 * implementations.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/appservices.h"
#include "platform/linux/Reporter.h"
#include "platform/runtime.h"
#include "platform/uikit.h"
#include "tests/support/RecordingApplication.h"
#include "tests/support/ScopedInstall.h"

// Fakes of the platform roles the host uses; each records what was asked of it. Installed
// through InstalledFakes, which puts back what was installed before when the test ends.

// A list of what happened, in order, shared by several fakes.
class CallLog {
 public:
  // Locked so fakes called from other threads can append without racing a test that is reading.
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy taken under the lock, so the caller can iterate while other threads keep
  // adding.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A report's fields, each with its own copy of the value.
using RecordedFields = std::vector<std::pair<std::string, platform::Value>>;

// Keeps every report as a Line in arrival order; both writing and reading take mutex_.
class RecordingReporter : public standin::Reporter {
 public:
  struct Line {
    std::string event;
    RecordedFields fields;
    platform::Value field(const std::string& name) const {
      // Linear search that returns the first field with that name. A missing name yields a
      // default-constructed Value, so an absent field reads the same as one that holds a default
      // value.
      for (const auto& [key, value] : fields)
        if (key == name)
          return value;
      return {};
    }
  };

  // The fields arrive as a variant of pointers to the caller's values. Each one is dereferenced
  // and copied into a platform::Value before returning, so a Line stays usable after the caller's
  // values are gone. The copying happens before the lock is taken, so only the push runs under it.
  void report(std::string_view event, standin::Fields fields) override {
    RecordedFields copied;
    for (const auto& field : fields)
      copied.emplace_back(
          field.name(),
          std::visit([](const auto* value) { return platform::Value(*value); }, field.value()));
    std::lock_guard lock(mutex_);
    lines_.push_back({std::string(event), std::move(copied)});
  }
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Filters the snapshot from lines(), so the result holds only reports made up to this moment, in
  // report order.
  std::vector<Line> of(const std::string& event) const {
    std::vector<Line> found;
    for (auto& line : lines())
      if (line.event == event)
        found.push_back(line);
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

class FakeAppServices : public platform::AppServicesCore::Implementation {
 public:
  // An app exists from the start only when configured is true; otherwise defaultApp returns null
  // until configure() runs. Both calls are logged, so a test can check their order.
  FakeAppServices(CallLog& log, bool configured) : log_(log) {
    if (configured)
      app_ = std::make_shared<platform::AppServicesApp>();
  }
  std::shared_ptr<platform::AppServicesApp> defaultApp() override {
    log_.add("defaultApp");
    return app_;
  }
  // Replaces any existing app with a new one each time, so configuring twice yields a different
  // pointer.
  void configure() override {
    log_.add("configure");
    app_ = std::make_shared<platform::AppServicesApp>();
  }

 private:
  CallLog& log_;
  std::shared_ptr<platform::AppServicesApp> app_;
};

class FakePushClient : public platform::PushMessagingClient {
 public:
  // The most recently set token wins; with none set yet, nullopt.
  std::optional<platform::Data> deviceToken() const override {
    return tokens.empty() ? std::nullopt : std::optional(tokens.back());
  }
  // Every token is kept in order, repeats included.
  void setDeviceToken(const platform::Data& token) override { tokens.push_back(token); }
  std::vector<platform::Data> tokens;
};

class FakeSystemLog : public platform::SystemLog {
 public:
  void write(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// Records each factory made and each root started, with what was true at that moment.
class FakeRuntimeFactory : public platform::ScriptRuntimeFactory::Implementation {
 public:
  // applicationWindowAtStart and keyAndVisibleAtStart are sampled inside startRuntime. They show
  // the state at the moment of the start, not when the test inspects them later.
  struct Start {
    platform::ScriptRuntimeFactory* factory;
    std::string moduleName;
    std::shared_ptr<platform::UIWindow> window;
    std::optional<platform::Dictionary> launchOptions;
    std::shared_ptr<platform::UIWindow> applicationWindowAtStart;
    bool keyAndVisibleAtStart;
  };

  explicit FakeRuntimeFactory(CallLog& log) : log_(log) {}

  // Notes whether the factory's delegate already had a dependency provider when the factory was
  // created. The factory is kept as a raw pointer that this fake does not own, so it is only
  // usable while that factory lives.
  void factoryCreated(platform::ScriptRuntimeFactory& factory) override {
    log_.add(factory.delegate() && factory.delegate()->dependencyProvider()
                 ? "factory created (provider already set)"
                 : "factory created");
    factories.push_back(&factory);
  }
  void startRuntime(platform::ScriptRuntimeFactory& factory, std::string_view moduleName,
                    const std::shared_ptr<platform::UIWindow>& window,
                    std::optional<platform::Dictionary> launchOptions) override {
    // With no shared application or no delegate, the recorded application window is null. A null
    // window records false for key and visible.
    auto application = platform::sharedApplication();
    auto appDelegate = application ? application->delegate() : nullptr;
    starts.push_back({&factory, std::string(moduleName), window, std::move(launchOptions),
                      appDelegate ? appDelegate->window() : nullptr,
                      window && window->isKeyAndVisible()});
  }

  std::vector<platform::ScriptRuntimeFactory*> factories;
  std::vector<Start> starts;

 private:
  CallLog& log_;
};

class FakeLinkRouter : public platform::LinkRouter::Implementation {
 public:
  struct Open {
    platform::URL url;
    platform::OpenURLOptions options;
  };
  using Restoring = std::optional<std::vector<std::shared_ptr<platform::UIUserActivityRestoring>>>;

  bool openURL(platform::Application& /*application*/, const platform::URL& url,
               const platform::OpenURLOptions& options) override {
    // Records every URL with its options and returns answer, which a test may set to false to make
    // the router refuse.
    opens.push_back({url, options});
    return answer;
  }
  bool continueUserActivity(platform::Application& /*application*/,
                            const std::shared_ptr<platform::NSUserActivity>& activity,
                            platform::RestorationHandler restorationHandler) override {
    activities.push_back(activity);
    // Calls the handler once per entry of restoreWith, and only when both restoreWith and a
    // handler are present. The activity is recorded either way.
    if (restoreWith && restorationHandler)
      for (const auto& restoring : *restoreWith)
        restorationHandler(restoring);
    return answer;
  }

  bool answer = true;
  std::vector<Open> opens;
  std::vector<std::shared_ptr<platform::NSUserActivity>> activities;
  // What the router hands the restoration handler, one call per entry.
  std::optional<std::vector<Restoring>> restoreWith;
};

// Records the platform responder's own part of building a menu.
class RecordingResponderMenuBuilding : public platform::ResponderMenuBuilding {
 public:
  // Takes the place of the responder's base implementation and logs a fixed entry, so a test sees
  // whether and when an override chained to it.
  explicit RecordingResponderMenuBuilding(CallLog& log) : log_(log) {}
  void buildMenu(platform::UIResponder& /*responder*/,
                 platform::UIMenuBuilder& /*builder*/) override {
    log_.add("base buildMenu");
  }

 private:
  CallLog& log_;
};

// The UI runtime's factory and link router as fakes, for the length of a test.
struct RuntimeFakes {
  // Members are initialised in declaration order, so log exists before the factory fake takes a
  // reference to it. In reverse order, fakes undoes both installs before log is destroyed.
  CallLog log;
  InstalledFakes fakes;
  std::shared_ptr<FakeRuntimeFactory> factories =
      fakes.install<platform::ScriptRuntimeFactory::Implementation>(
          std::make_shared<FakeRuntimeFactory>(log));
  std::shared_ptr<FakeLinkRouter> router =
      fakes.install<platform::LinkRouter::Implementation>(std::make_shared<FakeLinkRouter>());
};
