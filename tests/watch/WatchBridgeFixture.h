#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/runtime/CompletionPair.h"
#include "tests/support/RecordingApplication.h"
#include "tests/support/RecordingScriptLayer.h"
#include "tests/support/ScopedInstall.h"
#include "tests/watch/FakeWatchSession.h"
#include "watch/WearableBridgeModule.h"

// A module on a fake watch framework, with a script layer that records what reaches it.
class WatchBridgeTest : public ::testing::Test {
 protected:
  using State = platform::WCSessionActivationState;
  using Entry = RecordingScriptLayer::Entry;

  // One of the five gated methods, called with a completion pair.
  struct GatedCall {
    std::string name;
    std::function<void(WearableBridgeModule&, platform::ResolveHandler, platform::RejectHandler)>
        call;
  };

  static std::vector<GatedCall> fiveGatedCalls() {
    return {
        {"syncSnapshot",
         [](auto& m, auto resolve, auto reject) { m.syncSnapshot("snap", resolve, reject); }},
        {"isWatchReachable",
         [](auto& m, auto resolve, auto reject) { m.isWatchReachable(resolve, reject); }},
        {"pushWatchStatus",
         [](auto& m, auto resolve, auto reject) { m.pushWatchStatus("status", resolve, reject); }},
        {"syncAuthToken",
         [](auto& m, auto resolve, auto reject) {
           m.syncAuthToken("token-1", "https://api.example", resolve, reject);
         }},
        {"clearAuthToken",
         [](auto& m, auto resolve, auto reject) { m.clearAuthToken(resolve, reject); }},
    };
  }

  void SetUp() override {
    installNewSession();
    fakes.install<platform::Application>(application);
  }

  // A watch framework as it is before anything was asked of it, in place of the one installed.
  void installNewSession() {
    session = std::make_shared<FakeWatchSession>();
    fakes.install<platform::WatchConnectivity>(session);
  }

  void TearDown() override {
    EXPECT_TRUE(layer->of("fault").empty()) << layer->of("fault").front().message.value_or("");
  }

  std::shared_ptr<WearableBridgeModule> makeModule() {
    auto module = WearableBridgeModule::create();
    module->connectScriptLayer("WearableBridgeModule", layer);
    return module;
  }

  // A completion pair that reports to the recording layer under the id.
  std::pair<platform::ResolveHandler, platform::RejectHandler> pair(int id) {
    return platform::makeCompletionPair(id, layer);
  }

  void call(WearableBridgeModule& module, const GatedCall& gated, int id) {
    auto [resolve, reject] = pair(id);
    gated.call(module, resolve, reject);
  }

  // How the call settled, if it did.
  std::optional<Entry> settlement(int id) const {
    for (auto& entry : layer->entries())
      if ((entry.kind == "resolve" || entry.kind == "reject") && entry.id == platform::CallId(id))
        return entry;
    return std::nullopt;
  }

  std::vector<Entry> events() const { return layer->of("event"); }

  // Settled ids in the order they settled.
  std::vector<int> settledOrder() const {
    std::vector<int> order;
    for (auto& entry : layer->entries())
      if (entry.kind == "resolve" || entry.kind == "reject")
        order.push_back(static_cast<int>(std::get<std::int64_t>(*entry.id)));
    return order;
  }

  InstalledFakes fakes;
  std::shared_ptr<FakeWatchSession> session;
  std::shared_ptr<RecordingApplication> application = std::make_shared<RecordingApplication>();
  std::shared_ptr<RecordingScriptLayer> layer = std::make_shared<RecordingScriptLayer>();
};
