/*
 * Tests the watch bridge module end to end against the WatchBridgeTest fixture, which supplies the
 * recorded session, script layer, application, a module factory and helpers that call gated
 * methods and read back their settlements and events. The checks cover registration with the
 * script runtime, how construction sets the delegate, and the activation gate. Under that gate,
 * calls run at once when the session reads as activated and otherwise wait in arrival order for a
 * successful activation callback. The remaining checks cover how refresh requests are buffered
 * while nobody listens, and how requests arriving by message, message with reply or user info
 * become events and deep-link opens.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/runtime/ScriptRuntime.h"
#include "tests/watch/WatchBridgeFixture.h"

using platform::Dictionary;
using platform::Value;
using Steps = std::vector<std::string>;

namespace {

// ---------------------------------------------------------------------------------------------
// Registration and records

TEST(WearableBridgeModuleExport, TheRuntimeFindsAMethodForEveryRecord) {
  // With no connectivity object installed the module exists but has no session, so a gated call
  // such as clearAuthToken is expected to reject with UNSUPPORTED, while addListener still
  // returns.
  ScopedInstall<platform::WatchConnectivity> noWatch(nullptr);
  auto layer = std::make_shared<RecordingScriptLayer>();
  // Only the first registered module class is handed to the runtime, so exactly one module name is
  // expected below.
  const platform::ModuleClass* classes[] = {platform::registeredScriptModules().front()};
  standin::ScriptRuntime runtime(layer, classes);
  // Module creation runs as queued main-queue work, and the drain on the next line runs it before
  // anything is checked.
  standin::linuxMainQueue().async([&] { runtime.createModules(); });
  standin::linuxMainQueue().drain();

  EXPECT_EQ(runtime.moduleNames(), std::vector<std::string>{"WearableBridgeModule"});
  EXPECT_TRUE(layer->of("fault").empty());
  runtime.call(1, "WearableBridgeModule", "clearAuthToken", {});
  runtime.call(2, "WearableBridgeModule", "addListener", {"refreshRequested"});
  // Exactly two entries are expected, one per call, in call order.
  ASSERT_EQ(layer->entries().size(), 2u);
  EXPECT_EQ(layer->entries()[0].code, "UNSUPPORTED");
  EXPECT_EQ(layer->entries()[1].kind, "return");
}

// ---------------------------------------------------------------------------------------------
// Construction

TEST_F(WatchBridgeTest, ConstructionBecomesTheDelegateAndAsksForActivationOnlyWhenNotActivated) {
  // Each case gives the session's support flag and activation state and the exact sequence of
  // session requests that construction must make.
  struct Case {
    bool supported;
    State state;
    Steps asked;
  };
  // Unsupported asks nothing at all, and activateSession is requested only when the state is
  // notActivated; inactive and activated stop after reading the state.
  const Case cases[] = {
      {false, State::notActivated, {}},
      {true, State::notActivated, {"setDelegate", "activationState", "activateSession"}},
      {true, State::inactive, {"setDelegate", "activationState"}},
      {true, State::activated, {"setDelegate", "activationState"}},
  };
  for (const auto& c : cases) {
    // The recorded requests are cleared per case so that each module's construction is compared on
    // its own.
    session->clearAsked();
    session->setSupported(c.supported);
    session->setState(c.state);
    auto module = makeModule();
    EXPECT_EQ(session->asked(), c.asked) << static_cast<int>(c.state);
    // The new module becomes the session delegate exactly when the session is supported.
    EXPECT_EQ(session->delegate() == module, c.supported);
  }
}

// ---------------------------------------------------------------------------------------------
// The activation gate

TEST_F(WatchBridgeTest, UnsupportedRefusesEachMethodBeforeItReturnsAndChangesNothing) {
  session->setSupported(false);
  auto module = makeModule();
  int id = 0;
  for (const auto& gated : fiveGatedCalls()) {
    // Ids increase from 1, so each settlement is looked up by the id of the call just made.
    call(*module, gated, ++id);
    auto settled = settlement(id);
    ASSERT_TRUE(settled) << gated.name;
    EXPECT_EQ(settled->kind, "reject") << gated.name;
    EXPECT_EQ(settled->code, "UNSUPPORTED");
    EXPECT_EQ(settled->message, "WatchConnectivity is not supported on this device");
    // The rejection carries no underlying error object, only the code and message.
    EXPECT_EQ(settled->error, std::nullopt);
  }
  EXPECT_TRUE(session->asked().empty());  // no delegate set, no activation asked
  EXPECT_EQ(session->delegate(), nullptr);

  // Nothing was queued and no field changed: once supported, an activation runs nothing and a
  // status carries no snapshot and no sign-in.
  session->setSupported(true);
  session->setPaired(true);
  session->setDelegate(module);
  // An activation completing now finds nothing queued; the empty context list shows that no
  // refused call was saved for later.
  session->completeActivation(State::activated);
  EXPECT_TRUE(session->contexts().empty());
  // Gated call number 2 stores one context whose snapshotJson is empty and which has no sign-in
  // key, proving the earlier refused calls changed no field.
  call(*module, fiveGatedCalls()[2], ++id);
  ASSERT_EQ(session->contexts().size(), 1u);
  EXPECT_EQ(session->contexts()[0], (Dictionary{{"snapshotJson", ""}, {"syncMessage", "status"}}));
}

TEST_F(WatchBridgeTest, ActivatedRunsTheWorkBeforeTheMethodReturns) {
  // Setting the state to activated before construction means no call has to wait.
  session->setState(State::activated);
  session->setPaired(true);
  auto module = makeModule();
  int id = 0;
  for (const auto& gated : fiveGatedCalls()) {
    session->clearAsked();
    call(*module, gated, ++id);
    auto settled = settlement(id);
    ASSERT_TRUE(settled) << gated.name;
    // Every gated call settles synchronously, inside the call, and none asks for activation.
    EXPECT_EQ(settled->kind, "resolve") << gated.name;
    EXPECT_EQ(session->count("activateSession"), 0);
    EXPECT_EQ(session->asked()[0], "setDelegate") << gated.name;  // set again on every call
  }
  session->clearAsked();
  // Completing an activation with nothing waiting must make no session request.
  session->completeActivation(State::activated);  // nothing was waiting
  EXPECT_TRUE(session->asked().empty());
}

TEST_F(WatchBridgeTest, NotActivatedQueuesEachCallAndAsksForActivationEachTime) {
  session->setPaired(true);
  auto module = makeModule();
  int id = 0;
  for (const auto& gated : fiveGatedCalls()) {
    session->clearAsked();
    call(*module, gated, ++id);
    EXPECT_FALSE(settlement(id)) << gated.name;
    // Each waiting call sets the delegate, reads the state twice and asks for activation, so five
    // calls ask five times.
    EXPECT_EQ(session->asked(),
              (Steps{"setDelegate", "activationState", "activationState", "activateSession"}))
        << gated.name;
  }
  EXPECT_TRUE(session->contexts().empty());  // nothing stored or sent while waiting

  session->completeActivation(State::activated);
  // One successful completion settles all five waiting calls in the order they arrived.
  EXPECT_EQ(settledOrder(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(session->contexts().size(), 4u);  // every method but isWatchReachable sends

  // A new layer is connected so that anything a second completion settled would show up as an
  // entry here.
  layer = std::make_shared<RecordingScriptLayer>();
  module->connectScriptLayer("WearableBridgeModule", layer);
  session->completeActivation(State::activated);  // a second completion runs nothing
  EXPECT_TRUE(layer->entries().empty());
}

TEST_F(WatchBridgeTest, AFailedActivationKeepsTheListAndTheNextSuccessRunsOldThenNew) {
  session->setPaired(true);
  auto module = makeModule();
  auto calls = fiveGatedCalls();
  call(*module, calls[0], 1);
  call(*module, calls[2], 2);

  struct Outcome {
    State state;
    std::optional<platform::Error> error;
  };
  // Four failed outcomes: notActivated and activated, each with an error, then notActivated and
  // inactive without one. None may settle or drop the two waiting calls.
  const Outcome failures[] = {
      {State::notActivated, platform::Error{platform::WCErrorDomain, 7004, "Not activated"}},
      {State::activated, platform::Error{platform::WCErrorDomain, 7001, "Generic failure"}},
      {State::notActivated, std::nullopt},
      {State::inactive, std::nullopt},
  };
  for (const auto& failure : failures) {
    session->clearAsked();
    session->completeActivation(failure.state, failure.error);
    EXPECT_TRUE(layer->entries().empty());
    EXPECT_TRUE(session->asked().empty());  // the callback asks for nothing itself
  }

  // After the failures the session still reads notActivated, so the next gated call queues and
  // asks for activation again.
  session->setState(State::notActivated);
  session->clearAsked();
  call(*module, calls[4], 3);
  EXPECT_EQ(session->count("activateSession"), 1);  // the next call asks again
  session->completeActivation(State::activated);
  // The first successful completion settles the two old calls first, then the new one: 1, 2, 3.
  EXPECT_EQ(settledOrder(), (std::vector<int>{1, 2, 3}));
}

TEST_F(WatchBridgeTest, InactiveQueuesWithoutAskingAndDeactivationAsksAgain) {
  session->setState(State::inactive);
  auto module = makeModule();
  session->clearAsked();
  // Becoming inactive is only observed and asks nothing of the session.
  module->sessionDidBecomeInactive(*session);
  EXPECT_TRUE(session->asked().empty());

  call(*module, fiveGatedCalls()[1], 1);
  EXPECT_FALSE(settlement(1));
  // An inactive session queues the call but does not ask for activation.
  EXPECT_EQ(session->count("activateSession"), 0);

  session->setState(State::notActivated);
  session->clearAsked();
  // Deactivation asks for activation once, and the completion that follows settles the waiting
  // call.
  module->sessionDidDeactivate(*session);
  EXPECT_EQ(session->asked(), Steps{"activateSession"});
  session->completeActivation(State::activated);
  ASSERT_TRUE(settlement(1));
  // Gated call number 1 resolves to false in this setup.
  EXPECT_EQ(settlement(1)->value, Value(false));

  session->clearAsked();
  // Deactivation asks for activation even when no call is waiting.
  module->sessionDidDeactivate(*session);  // also with nothing waiting
  EXPECT_EQ(session->asked(), Steps{"activateSession"});
}

TEST_F(WatchBridgeTest, ACallThatFindsTheSessionActivatedRunsBeforeOlderWaitingOnes) {
  session->setPaired(true);
  auto module = makeModule();
  call(*module, fiveGatedCalls()[0], 1);
  // The state now reads activated, though no completion callback has arrived.
  session->setState(State::activated);  // activated, but the callback has not come yet
  call(*module, fiveGatedCalls()[2], 2);
  // Call 2 sees the activated state and runs at once, while call 1 stays queued until the
  // callback.
  EXPECT_EQ(settledOrder(), std::vector<int>{2});
  session->completeActivation(State::activated);
  EXPECT_EQ(settledOrder(), (std::vector<int>{2, 1}));
}

// ---------------------------------------------------------------------------------------------
// Listeners

TEST_F(WatchBridgeTest, EachEventItSendsIsADeclaredOne) {
  // The watch's three requests in the order the module declares their events: an undeclared
  // name would reach the script layer as a fault instead, which the fixture refuses.
  auto module = makeModule();
  // Listening on any name makes the module count as listened to, so every request below produces
  // an event.
  module->addListener("any");
  module->didReceiveMessage(*session, {{"action", "refreshSnapshot"}});
  module->didReceiveMessage(*session, {{"action", "openDeepLink"}, {"deepLink", "tessavore://x"}});
  module->didReceiveMessage(*session, {{"action", "stopSession"}, {"sessionId", "s-1"}});
  // The drain runs any main-queue work the requests queued before the events are read.
  standin::linuxMainQueue().drain();
  std::vector<std::string> sent;
  for (const auto& event : events())
    sent.push_back(event.name);
  EXPECT_EQ(sent, (std::vector<std::string>{"refreshRequested", "openDeepLinkRequested",
                                            "sessionStopRequested"}));
  // The three events arrive in the same order as the module's declared event names.
  EXPECT_EQ(sent, module->eventNames());
}

TEST_F(WatchBridgeTest, RefreshRequestsWhileNobodyListensGiveOneEventWhenListeningStarts) {
  auto module = makeModule();
  const Dictionary refresh{{"action", "refreshSnapshot"}};
  // The same refresh request arrives by all three channels while nobody listens.
  module->didReceiveMessage(*session, refresh);
  module->didReceiveUserInfo(*session, refresh);
  module->didReceiveMessageWithReply(*session, refresh, [](Dictionary) {});
  EXPECT_TRUE(events().empty());

  module->addListener("refreshRequested");
  // Only one event is delivered, not three, and it carries no body.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].name, "refreshRequested");
  EXPECT_EQ(events()[0].body, std::nullopt);

  // Removing the single listener clears the buffer, so listening again delivers nothing new.
  module->removeListeners(1);
  module->addListener("refreshRequested");  // the buffer was emptied
  EXPECT_EQ(events().size(), 1u);

  // A request that arrives while listening is sent immediately, so a later restart of listening
  // finds nothing buffered.
  module->didReceiveMessage(*session, refresh);  // while listening: at once, nothing buffered
  EXPECT_EQ(events().size(), 2u);
  module->removeListeners(1);
  module->addListener("refreshRequested");
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(WatchBridgeTest, AddAndRemoveListenersReachTheBaseBookkeeping) {
  auto module = makeModule();
  const Dictionary stop{{"action", "stopSession"}, {"sessionId", "s-1"}};
  module->addListener("sessionStopRequested");
  module->addListener("refreshRequested");
  module->didReceiveMessage(*session, stop);
  // Two listeners were added, so after removing one the module still counts as listened to, and
  // the second stop request is sent.
  module->removeListeners(1);  // one listener is left
  module->didReceiveMessage(*session, stop);
  module->removeListeners(1);
  // With both listeners removed the third request is dropped, giving two events in total.
  module->didReceiveMessage(*session, stop);
  EXPECT_EQ(events().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Requests from the watch

TEST_F(WatchBridgeTest, RequestsFromTheWatch) {
  // Fields default to a listening module, no expected events and no opened links, so most cases
  // state only the request.
  struct Case {
    std::string name;
    Dictionary request;
    bool listening = true;
    std::vector<std::pair<std::string, std::optional<Dictionary>>> events{};
    std::vector<std::string> opened{};
  };
  const std::string link = "tessavore://session/42?tab=live";
  // Only well-formed requests produce an event. A numeric or missing session id, a deep link that
  // is not a parsable string, a wrongly cased or unknown action, and a missing or non-string
  // action all produce nothing. An empty session id and unrelated extra keys are accepted.
  const Case cases[] = {
      {.name = "refresh",
       .request = {{"action", "refreshSnapshot"}},
       .events = {{"refreshRequested", std::nullopt}}},
      {.name = "refresh unheard", .request = {{"action", "refreshSnapshot"}}, .listening = false},
      {.name = "stop",
       .request = {{"action", "stopSession"}, {"sessionId", "s-1"}},
       .events = {{"sessionStopRequested", Dictionary{{"sessionId", "s-1"}}}}},
      {.name = "stop empty id",
       .request = {{"action", "stopSession"}, {"sessionId", ""}},
       .events = {{"sessionStopRequested", Dictionary{{"sessionId", ""}}}}},
      {.name = "stop numeric id", .request = {{"action", "stopSession"}, {"sessionId", 42}}},
      {.name = "stop without id", .request = {{"action", "stopSession"}}},
      {.name = "stop unheard",
       .request = {{"action", "stopSession"}, {"sessionId", "s-1"}},
       .listening = false},
      {.name = "deep link",
       .request = {{"action", "openDeepLink"}, {"deepLink", link}},
       .events = {{"openDeepLinkRequested", Dictionary{{"deepLink", link}}}},
       .opened = {link}},
      {.name = "deep link unheard",
       .request = {{"action", "openDeepLink"}, {"deepLink", link}},
       .listening = false,
       .opened = {link}},
      {.name = "deep link that does not parse",
       .request = {{"action", "openDeepLink"}, {"deepLink", "tessavore://a link; rm -rf ~"}}},
      {.name = "deep link not a string",
       .request = {{"action", "openDeepLink"}, {"deepLink", true}}},
      {.name = "deep link missing", .request = {{"action", "openDeepLink"}}},
      {.name = "letter case", .request = {{"action", "RefreshSnapshot"}}},
      {.name = "unknown action", .request = {{"action", "dance"}}},
      {.name = "action not a string", .request = {{"action", 1}}},
      {.name = "no action", .request = {{"sessionId", "s-1"}, {"deepLink", link}}},
      {.name = "empty", .request = {}},
      {.name = "extra keys",
       .request = {{"action", "stopSession"},
                   {"sessionId", "s-2"},
                   {"type", "wearablePayload"},
                   {"deepLink", link}},
       .events = {{"sessionStopRequested", Dictionary{{"sessionId", "s-2"}}}}},
  };
  // Every case is run through each of the three delivery channels.
  enum class Via { message, messageWithReply, userInfo };
  for (Via via : {Via::message, Via::messageWithReply, Via::userInfo}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " via " + std::to_string(static_cast<int>(via)));
      // A fresh layer and application are installed for each case so that no record carries over
      // to the next.
      layer = std::make_shared<RecordingScriptLayer>();
      application = std::make_shared<RecordingApplication>();
      fakes.install<platform::Application>(application);
      auto module = makeModule();
      if (c.listening)
        module->addListener("any");

      std::vector<Dictionary> replies;
      switch (via) {
        case Via::message:
          module->didReceiveMessage(*session, c.request);
          break;
        case Via::messageWithReply:
          module->didReceiveMessageWithReply(
              *session, c.request, [&](Dictionary reply) { replies.push_back(std::move(reply)); });
          break;
        case Via::userInfo:
          module->didReceiveUserInfo(*session, c.request);
          break;
      }
      EXPECT_TRUE(application->opened().empty());  // the open waits for the main queue
      standin::linuxMainQueue().drain();

      std::vector<std::pair<std::string, std::optional<Dictionary>>> sent;
      for (auto& event : events())
        sent.emplace_back(event.name, event.body);
      EXPECT_EQ(sent, c.events);
      EXPECT_EQ(application->opened(), c.opened);
      // A message with reply is always answered with status ok, even when the request is malformed
      // or nobody listens.
      if (via == Via::messageWithReply)
        EXPECT_EQ(replies, (std::vector<Dictionary>{Dictionary{{"status", "ok"}}}));
      else
        EXPECT_TRUE(replies.empty());
    }
  }
}

TEST_F(WatchBridgeTest, ADeepLinkIsStillSignalledWhenNoApplicationIsThereToOpenIt) {
  // An empty application pointer is installed, so there is nothing to open the link with.
  fakes.install<platform::Application>(std::shared_ptr<platform::Application>());
  auto module = makeModule();
  module->addListener("openDeepLinkRequested");
  module->didReceiveMessage(*session, {{"action", "openDeepLink"}, {"deepLink", "https://x.test"}});
  standin::linuxMainQueue().drain();
  // The event is still sent even though the link cannot be opened.
  EXPECT_EQ(events().size(), 1u);
}

}  // namespace
