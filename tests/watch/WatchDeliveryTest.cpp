/*
 * Tests how WearableBridgeModule delivers its payloads to the fake watch session. They check the
 * order of questions it asks, whether it updates the application context, whether it sends a
 * message, and how each call settles. One table of delivery rows, each a route through paired,
 * reachable and update outcomes, runs for every delivering method, with the clear's own watch test
 * added to its expected steps. Other tests cover how payloads are built from stored snapshot,
 * status and sign-in fields, what survives failed deliveries and a clear, the reachability check,
 * and calls queued before activation.
 */
#include <gtest/gtest.h>

#include "tests/watch/WatchBridgeFixture.h"

using platform::Dictionary;
using platform::Error;
using platform::Value;
using Steps = std::vector<std::string>;

namespace {

// Compared by value with what a reject carries; the reject's message is expected to be the error's
// localizedDescription.
const Error updateFailure{platform::WCErrorDomain, 7001, "The context could not be updated"};
const Error messageFailure{platform::WCErrorDomain, 7007, "The watch did not answer"};

Dictionary withType(Dictionary payload) {
  // A message is the context payload plus type "wearablePayload"; insert_or_assign overwrites any
  // type already present.
  payload.insert_or_assign("type", "wearablePayload");
  return payload;
}

// ---------------------------------------------------------------------------------------------
// Every way through the delivery step, for every method that delivers

enum class Where { withinStep, inReplyHandler, inErrorHandler };

// One route through the delivery step. where says what settles the call: the step itself, or the
// message's reply or error handler. With either handler, the call stays pending until the test
// answers.
struct DeliveryRow {
  std::string name;
  bool paired = false;
  std::deque<bool> reachable{};  // the answers to isReachable, in order
  bool updateFails = false;
  Steps steps{};                      // what the delivery asks of the session, in order
  std::string settle{};               // "resolve" or "reject"
  std::optional<std::string> code{};  // "method" for the method's own code
  std::optional<Error> error{};
  Where where = Where::withinStep;
};

// The clear's own question, put before each row's steps. When the row is not paired, an
// isReachable answered true is inserted after it, in the test loop.
const Steps watchTest{"isPaired"};

// The rows show the rules. If the update failed but the watch is reachable, isReachable is asked
// again and the message outcome decides. If the update succeeded, a failed message still resolves.
// A watch that is reachable but not paired still gets the delivery. Only the
// neither-paired-nor-reachable row rejects with NO_WATCH, before any update.
const DeliveryRow deliveryRows[] = {
    {.name = "neither paired nor reachable",
     .paired = false,
     .reachable = {false},
     .steps = {"isPaired", "isReachable"},
     .settle = "reject",
     .code = "NO_WATCH",
     .where = Where::withinStep},
    {.name = "failed update, not reachable",
     .paired = true,
     .reachable = {false},
     .updateFails = true,
     .steps = {"isPaired", "updateApplicationContext", "isReachable"},
     .settle = "reject",
     .code = "method",
     .error = updateFailure,
     .where = Where::withinStep},
    {.name = "failed update, reachable, then not at the message test",
     .paired = true,
     .reachable = {true, false},
     .updateFails = true,
     .steps = {"isPaired", "updateApplicationContext", "isReachable", "isReachable"},
     .settle = "resolve",
     .where = Where::withinStep},
    {.name = "failed update, reachable, message replied",
     .paired = true,
     .reachable = {true, true},
     .updateFails = true,
     .steps = {"isPaired", "updateApplicationContext", "isReachable", "isReachable", "sendMessage"},
     .settle = "resolve",
     .where = Where::inReplyHandler},
    {.name = "failed update, reachable, message failed",
     .paired = true,
     .reachable = {true, true},
     .updateFails = true,
     .steps = {"isPaired", "updateApplicationContext", "isReachable", "isReachable", "sendMessage"},
     .settle = "reject",
     .code = "method",
     .error = messageFailure,
     .where = Where::inErrorHandler},
    {.name = "update, not reachable",
     .paired = true,
     .reachable = {false},
     .steps = {"isPaired", "updateApplicationContext", "isReachable"},
     .settle = "resolve",
     .where = Where::withinStep},
    {.name = "update, reachable, message replied",
     .paired = true,
     .reachable = {true},
     .steps = {"isPaired", "updateApplicationContext", "isReachable", "sendMessage"},
     .settle = "resolve",
     .where = Where::inReplyHandler},
    {.name = "update, reachable, message failed",
     .paired = true,
     .reachable = {true},
     .steps = {"isPaired", "updateApplicationContext", "isReachable", "sendMessage"},
     .settle = "resolve",
     .where = Where::inErrorHandler},
    {.name = "reachable but not paired, message replied",
     .paired = false,
     .reachable = {true, true},
     .steps = {"isPaired", "isReachable", "updateApplicationContext", "isReachable", "sendMessage"},
     .settle = "resolve",
     .where = Where::inReplyHandler},
};

// code is the reject code used wherever a row says "method". payload is the exact context the call
// must store, and the message is that payload with its type added.
struct DeliveringMethod {
  std::string name;
  std::string code;
  std::function<void(WearableBridgeModule&, platform::ResolveHandler, platform::RejectHandler)>
      call;
  Dictionary payload;
  bool testsTheWatchFirst;  // the clear asks paired and reachable itself before delivering
};

// syncSnapshot and pushWatchStatus share SYNC_FAILED. Every payload carries both text fields,
// empty when unset. The clear adds empty sign-in fields and clearAuth true.
const DeliveringMethod deliveringMethods[] = {
    {.name = "syncSnapshot",
     .code = "SYNC_FAILED",
     .call = [](auto& m, auto resolve, auto reject) { m.syncSnapshot("snap-A", resolve, reject); },
     .payload = {{"snapshotJson", "snap-A"}, {"syncMessage", ""}},
     .testsTheWatchFirst = false},
    {.name = "pushWatchStatus",
     .code = "SYNC_FAILED",
     .call = [](auto& m, auto resolve,
                auto reject) { m.pushWatchStatus("Running", resolve, reject); },
     .payload = {{"snapshotJson", ""}, {"syncMessage", "Running"}},
     .testsTheWatchFirst = false},
    {.name = "syncAuthToken",
     .code = "AUTH_SYNC_FAILED",
     .call =
         [](auto& m, auto resolve, auto reject) {
           m.syncAuthToken("token-1", "https://api.example", resolve, reject);
         },
     .payload = {{"snapshotJson", ""},
                 {"syncMessage", ""},
                 {"authToken", "token-1"},
                 {"apiBaseUrl", "https://api.example"}},
     .testsTheWatchFirst = false},
    {.name = "clearAuthToken",
     .code = "AUTH_CLEAR_FAILED",
     .call = [](auto& m, auto resolve, auto reject) { m.clearAuthToken(resolve, reject); },
     .payload = {{"snapshotJson", ""},
                 {"syncMessage", ""},
                 {"authToken", ""},
                 {"apiBaseUrl", ""},
                 {"clearAuth", true}},
     .testsTheWatchFirst = true},
};

TEST_F(WatchBridgeTest, EveryWayThroughTheDeliveryStepSettlesOnce) {
  int id = 0;
  for (const auto& method : deliveringMethods) {
    for (const auto& row : deliveryRows) {
      // front() relies on every row listing at least one isReachable answer.
      if (method.testsTheWatchFirst && !row.paired && row.reachable.front() == false)
        continue;  // the clear's own test finds no watch: resolved without delivering, below
      SCOPED_TRACE(method.name + ": " + row.name);
      // A fresh session per case, so no earlier questions, contexts, messages or queued answers
      // carry over.
      installNewSession();
      session->setState(State::activated);
      session->setPaired(row.paired);
      auto answers = row.reachable;
      Steps steps = row.steps;
      // For the clear on "reachable but not paired", the steps become isPaired, isReachable,
      // isPaired, isReachable, updateApplicationContext, isReachable, sendMessage. The answers
      // become {true, true, true}, and the first true answers the clear's own test.
      if (method.testsTheWatchFirst) {
        steps.insert(steps.begin(), watchTest.begin(), watchTest.end());
        if (!row.paired) {
          steps.insert(steps.begin() + 1, "isReachable");
          answers.push_front(true);
        }
      }
      session->setReachableAnswers(answers);
      if (row.updateFails)
        session->failContextUpdates(updateFailure);
      auto module = makeModule();
      // Drops what makeModule asked, so only the call's own questions are compared; deliverySteps
      // also leaves out setDelegate and activationState.
      session->clearAsked();

      ++id;
      auto [resolve, reject] = pair(id);
      method.call(*module, resolve, reject);
      // From here on, only copies held by the module or by a stored message handler can settle the
      // call.
      resolve = nullptr;
      reject = nullptr;
      EXPECT_EQ(session->deliverySteps(), steps);

      bool sent = std::find(steps.begin(), steps.end(), "sendMessage") != steps.end();
      // A context is stored unless the update was made to fail or the route stops at NO_WATCH. A
      // message was sent only when sendMessage is among the expected steps.
      bool updated = !row.updateFails && row.code != "NO_WATCH";
      EXPECT_EQ(session->contexts(),
                updated ? std::vector{method.payload} : std::vector<Dictionary>{});
      EXPECT_EQ(session->messages(),
                sent ? std::vector{withType(method.payload)} : std::vector<Dictionary>{});

      if (row.where == Where::withinStep) {
        EXPECT_TRUE(settlement(id));
      } else {
        EXPECT_FALSE(settlement(id));
        auto messages = session->takeMessages();
        ASSERT_EQ(messages.size(), 1u);
        // The module is released before the answer, so the expired check shows the stored handlers
        // hold no strong reference to it. The answer then settles through the completion pair
        // alone.
        std::weak_ptr<WearableBridgeModule> weakModule = module;
        module.reset();
        EXPECT_TRUE(weakModule.expired());  // neither handler holds the module
        if (row.where == Where::inReplyHandler)
          messages[0].reply(Dictionary{});
        else
          messages[0].error(messageFailure);
      }
      auto settled = settlement(id);
      ASSERT_TRUE(settled);
      EXPECT_EQ(settled->kind, row.settle);
      if (row.settle == "reject") {
        // "method" stands for the method's own code, so a failed update on syncAuthToken rejects
        // with AUTH_SYNC_FAILED. A NO_WATCH reject has the fixed no-watch message and no error.
        EXPECT_EQ(settled->code, row.code == "method" ? method.code : *row.code);
        EXPECT_EQ(settled->message,
                  row.error ? row.error->localizedDescription : "No Apple Watch is paired");
        EXPECT_EQ(settled->error, row.error);
      } else {
        // Every resolve carries an empty Value, whatever the route.
        EXPECT_EQ(settled->value, Value());
      }
    }
  }
}

TEST_F(WatchBridgeTest, AReplyOfAnyContentResolvesWithNothing) {
  session->setState(State::activated);
  session->setPaired(true);
  session->setReachable(true);
  auto module = makeModule();
  // Replies with status error or ok false resolve exactly like an empty reply; the reply's content
  // never changes the result.
  const Dictionary replies[] = {{}, {{"status", "error"}}, {{"ok", false}}};
  int id = 0;
  for (const auto& reply : replies) {
    auto [resolve, reject] = pair(++id);
    module->pushWatchStatus("s", resolve, reject);
    auto messages = session->takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    messages[0].reply(reply);
    ASSERT_TRUE(settlement(id));
    EXPECT_EQ(settlement(id)->kind, "resolve");
    EXPECT_EQ(settlement(id)->value, Value());
  }
}

// ---------------------------------------------------------------------------------------------
// What each payload carries

TEST_F(WatchBridgeTest, PayloadShapes) {
  using Call =
      std::function<void(WearableBridgeModule&, platform::ResolveHandler, platform::RejectHandler)>;
  // Each factory captures its arguments by value, so a Call can run after the case table is built.
  auto snapshot = [](std::optional<std::string> text) -> Call {
    return [text](auto& m, auto resolve, auto reject) { m.syncSnapshot(text, resolve, reject); };
  };
  auto status = [](std::optional<std::string> text) -> Call {
    return [text](auto& m, auto resolve, auto reject) { m.pushWatchStatus(text, resolve, reject); };
  };
  auto handOver = [](std::optional<std::string> token, std::optional<std::string> base) -> Call {
    return [token, base](auto& m, auto resolve, auto reject) {
      m.syncAuthToken(token, base, resolve, reject);
    };
  };
  Call clear = [](auto& m, auto resolve, auto reject) { m.clearAuthToken(resolve, reject); };
  struct Case {
    std::string name;
    std::vector<Call> calls;
    Dictionary lastPayload;
  };
  // lastPayload is the context stored by the case's final call. A status text goes out once and is
  // not kept. A snapshot replaces the stored one, even when empty. Sign-in fields appear only with
  // a non-empty token, though the address may be empty. A clear sends empty sign-in fields with
  // clearAuth true, even with nothing held, and then forgets the token.
  const Case cases[] = {
      {"nothing held", {status("")}, {{"snapshotJson", ""}, {"syncMessage", ""}}},
      {"absent texts are empty",
       {snapshot(std::nullopt)},
       {{"snapshotJson", ""}, {"syncMessage", ""}}},
      {"status carries the snapshot",
       {snapshot("A"), status("B")},
       {{"snapshotJson", "A"}, {"syncMessage", "B"}}},
      {"a status is not remembered",
       {status("B"), snapshot("A")},
       {{"snapshotJson", "A"}, {"syncMessage", ""}}},
      {"an empty snapshot does not fall back",
       {snapshot("A"), snapshot("")},
       {{"snapshotJson", ""}, {"syncMessage", ""}}},
      {"token without an address",
       {handOver("tok", "")},
       {{"snapshotJson", ""}, {"syncMessage", ""}, {"authToken", "tok"}, {"apiBaseUrl", ""}}},
      {"an empty token carries no sign-in",
       {handOver("", "https://api.example")},
       {{"snapshotJson", ""}, {"syncMessage", ""}}},
      {"absent token and address",
       {handOver(std::nullopt, std::nullopt)},
       {{"snapshotJson", ""}, {"syncMessage", ""}}},
      {"hand-over then snapshot",
       {handOver("tok", "https://api.example"), snapshot("A")},
       {{"snapshotJson", "A"},
        {"syncMessage", ""},
        {"authToken", "tok"},
        {"apiBaseUrl", "https://api.example"}}},
      {"the clear order",
       {snapshot("A"), handOver("tok", "https://api.example"), clear},
       {{"snapshotJson", "A"},
        {"syncMessage", ""},
        {"authToken", ""},
        {"apiBaseUrl", ""},
        {"clearAuth", true}}},
      {"clear then snapshot",
       {handOver("tok", "https://api.example"), clear, snapshot("A")},
       {{"snapshotJson", "A"}, {"syncMessage", ""}}},
      {"clear with nothing held",
       {clear},
       {{"snapshotJson", ""},
        {"syncMessage", ""},
        {"authToken", ""},
        {"apiBaseUrl", ""},
        {"clearAuth", true}}},
  };
  // Ids run on across cases, so each settle on the shared layer has its own id.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installNewSession();
    session->setState(State::activated);
    session->setPaired(true);
    session->setReachable(true);
    auto module = makeModule();
    for (const auto& each : c.calls) {
      auto [resolve, reject] = pair(++id);
      each(*module, resolve, reject);
    }
    auto contexts = session->contexts();
    // One context and one message per call, because every call here finds the watch paired and
    // reachable.
    ASSERT_EQ(contexts.size(), c.calls.size());
    EXPECT_EQ(contexts.back(), c.lastPayload);
    auto messages = session->messages();
    ASSERT_EQ(messages.size(), c.calls.size());
    EXPECT_EQ(messages.back(), withType(c.lastPayload));
    // Replying settles the calls still waiting on a message before the next case begins.
    for (auto& message : session->takeMessages())
      message.reply({});
  }
}

// ---------------------------------------------------------------------------------------------
// Snapshot, sign-in and presence

TEST_F(WatchBridgeTest, WhatIsStoredStaysStoredWhenTheDeliveryFails) {
  // By default the session is neither paired nor reachable, so the first two calls reject with
  // NO_WATCH and store no context. The snapshot and token are still kept: the first call after
  // pairing carries both.
  session->setState(State::activated);
  auto module = makeModule();
  auto [resolve1, reject1] = pair(1);
  module->syncSnapshot("A", resolve1, reject1);
  auto [resolve2, reject2] = pair(2);
  module->syncAuthToken("tok", "https://api.example", resolve2, reject2);
  for (int id : {1, 2}) {
    ASSERT_TRUE(settlement(id));
    EXPECT_EQ(settlement(id)->code, "NO_WATCH");
    EXPECT_EQ(settlement(id)->message, "No Apple Watch is paired");
    EXPECT_EQ(settlement(id)->error, std::nullopt);
  }
  EXPECT_TRUE(session->contexts().empty());

  session->setPaired(true);
  auto [resolve3, reject3] = pair(3);
  module->syncSnapshot("A2", resolve3, reject3);
  EXPECT_EQ(session->contexts().back(), (Dictionary{{"snapshotJson", "A2"},
                                                    {"syncMessage", ""},
                                                    {"authToken", "tok"},
                                                    {"apiBaseUrl", "https://api.example"}}));

  // The failed update rejects with AUTH_SYNC_FAILED and no message follows, because the watch is
  // not reachable. Yet the new token and address replace the old ones, as the next payload shows.
  session->failContextUpdates(updateFailure);
  auto [resolve4, reject4] = pair(4);
  module->syncAuthToken("tok-2", "https://api2.example", resolve4, reject4);
  EXPECT_EQ(settlement(4)->code, "AUTH_SYNC_FAILED");

  session->failContextUpdates(std::nullopt);
  auto [resolve5, reject5] = pair(5);
  module->pushWatchStatus("B", resolve5, reject5);
  EXPECT_EQ(settlement(5)->kind, "resolve");
  EXPECT_EQ(session->contexts().back(), (Dictionary{{"snapshotJson", "A2"},
                                                    {"syncMessage", "B"},
                                                    {"authToken", "tok-2"},
                                                    {"apiBaseUrl", "https://api2.example"}}));
}

TEST_F(WatchBridgeTest, ClearWithNoWatchForgetsTheTokenAndSendsNothing) {
  session->setState(State::activated);
  session->setPaired(true);
  auto module = makeModule();
  auto [resolve1, reject1] = pair(1);
  module->syncAuthToken("tok", "https://api.example", resolve1, reject1);

  // With the watch gone, the clear asks only isPaired and isReachable, then resolves and stores
  // nothing, so contexts stays at one. The token is forgotten all the same, so the next snapshot
  // has no sign-in fields.
  session->setPaired(false);
  session->clearAsked();
  auto [resolve2, reject2] = pair(2);
  module->clearAuthToken(resolve2, reject2);
  ASSERT_TRUE(settlement(2));
  EXPECT_EQ(settlement(2)->kind, "resolve");
  EXPECT_EQ(session->deliverySteps(), (Steps{"isPaired", "isReachable"}));
  EXPECT_EQ(session->contexts().size(), 1u);

  session->setPaired(true);
  auto [resolve3, reject3] = pair(3);
  module->syncSnapshot("A", resolve3, reject3);
  EXPECT_EQ(session->contexts().back(), (Dictionary{{"snapshotJson", "A"}, {"syncMessage", ""}}));
}

TEST_F(WatchBridgeTest, IsWatchReachableAsksPairedAndInstalledOnly) {
  struct Case {
    bool paired, installed, reachable;
    bool answer;
    Steps steps;
  };
  // The answer is paired and app installed. isReachable is never asked, so the session's reachable
  // flag has no effect, and when the watch is not paired isWatchAppInstalled is not asked either.
  const Case cases[] = {
      {true, true, false, true, {"isPaired", "isWatchAppInstalled"}},
      {true, false, true, false, {"isPaired", "isWatchAppInstalled"}},
      {false, true, true, false, {"isPaired"}},
  };
  session->setState(State::activated);
  auto module = makeModule();
  int id = 0;
  for (const auto& c : cases) {
    session->setPaired(c.paired);
    session->setAppInstalled(c.installed);
    session->setReachable(c.reachable);
    session->clearAsked();
    auto [resolve, reject] = pair(++id);
    module->isWatchReachable(resolve, reject);
    ASSERT_TRUE(settlement(id));
    EXPECT_EQ(settlement(id)->value, Value(c.answer));
    EXPECT_EQ(session->deliverySteps(), c.steps);
  }
}

// Before activation, the calls neither touch the session nor settle. completeActivation runs them
// in call order, and each payload reflects the state left by the calls before it.
TEST_F(WatchBridgeTest, CallsQueuedBeforeActivationRunInCallOrder) {
  session->setPaired(true);
  auto module = makeModule();
  auto [resolve1, reject1] = pair(1);
  module->syncSnapshot("A", resolve1, reject1);
  auto [resolve2, reject2] = pair(2);
  module->pushWatchStatus("B", resolve2, reject2);
  auto [resolve3, reject3] = pair(3);
  module->syncAuthToken("tok", "https://api.example", resolve3, reject3);
  auto [resolve4, reject4] = pair(4);
  module->clearAuthToken(resolve4, reject4);
  EXPECT_TRUE(session->contexts().empty());
  EXPECT_TRUE(layer->entries().empty());

  // All four calls settle during the delegate callback, before completeActivation returns, so no
  // further step is needed before checking the order.
  session->completeActivation(State::activated);
  EXPECT_EQ(settledOrder(), (std::vector<int>{1, 2, 3, 4}));
  const std::vector<Dictionary> expected = {
      {{"snapshotJson", "A"}, {"syncMessage", ""}},
      {{"snapshotJson", "A"}, {"syncMessage", "B"}},
      {{"snapshotJson", "A"},
       {"syncMessage", ""},
       {"authToken", "tok"},
       {"apiBaseUrl", "https://api.example"}},
      {{"snapshotJson", "A"},
       {"syncMessage", ""},
       {"authToken", ""},
       {"apiBaseUrl", ""},
       {"clearAuth", true}},
  };
  EXPECT_EQ(session->contexts(), expected);

  auto [resolve5, reject5] = pair(5);
  module->syncSnapshot("C", resolve5, reject5);  // the hand-over queued before the clear is gone
  EXPECT_EQ(session->contexts().back(), (Dictionary{{"snapshotJson", "C"}, {"syncMessage", ""}}));
}

}  // namespace
