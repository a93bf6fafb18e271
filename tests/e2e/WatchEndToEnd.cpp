/*
 * Drives a HostProcess through JSON lines to check, end to end, how WearableBridgeModule calls,
 * the simulated watch session and requests coming from the watch play out. Each test sends op
 * lines such as call, watch.set and watch.request, then compares the event lines that sync
 * returns, in order, with lines built by the helpers below. Because the helpers fix the shape of
 * each event, a change in the wire format is made in one place. Most tests first bring the watch
 * to a supported, paired, reachable and activated state with activatePairedReachableWatch.
 */
#include <gtest/gtest.h>

#include "HostProcess.h"

using nlohmann::json;

namespace {

// Builds a call op for WearableBridgeModule. The args default to an empty array because
// isWatchReachable and clearAuthToken take none. Ids are kept unique within one host so that each
// resolve or reject line can be matched to its call.
json callLine(int id, const std::string& method, json args = json::array()) {
  return {{"op", "call"},
          {"id", id},
          {"module", "WearableBridgeModule"},
          {"method", method},
          {"args", std::move(args)}};
}

// The value defaults to null, which is what the sync methods resolve with; isWatchReachable
// resolves with a boolean instead.
json resolveLine(int id, json value = nullptr) {
  return {{"event", "resolve"}, {"id", id}, {"value", std::move(value)}};
}

// The error is null for refusals made before any delivery, such as UNSUPPORTED and NO_WATCH, and a
// wcError object when a failure reported by the watch is passed on.
json rejectLine(int id, const std::string& code, const std::string& message, json error) {
  return {{"event", "reject"},
          {"id", id},
          {"code", code},
          {"message", message},
          {"error", std::move(error)}};
}

// The code 7001 is the same in every expectation; only the message varies, and it is the fail text
// given in watch.set or releaseMessages.
json wcError(const std::string& message) {
  return {{"domain", "WCErrorDomain"}, {"code", 7001}, {"message", message}};
}

json contextLine(json payload) {
  return {{"event", "watch.context"}, {"payload", std::move(payload)}};
}

// The context update was tried with this payload and refused; this line still comes before any
// message or reject line.
json failedContextLine(json payload) {
  return {{"event", "watch.context"}, {"payload", std::move(payload)}, {"failed", true}};
}

// The message sent to the watch carries the context payload plus a type field of
// "wearablePayload". The payload is taken by value, so the caller's object keeps no type key.
json messageLine(json payload) {
  payload["type"] = "wearablePayload";
  return {{"event", "watch.message"}, {"payload", std::move(payload)}};
}

json scriptLine(const std::string& name, json body = nullptr) {
  return {{"event", "script"},
          {"module", "WearableBridgeModule"},
          {"name", name},
          {"body", std::move(body)}};
}

// Emitted each time a call finds the session not activated and asks for activation, so counting
// these lines counts activation attempts.
const json activateLine = {{"event", "watch.activate"}};

// A host whose simulated watch is supported, paired, reachable and has the app, with the
// session already activated by a first call.
void activatePairedReachableWatch(HostProcess& host) {
  host.send({{"op", "watch.set"},
             {"supported", true},
             {"paired", true},
             {"reachable", true},
             {"appInstalled", true}});
  // Id 100 stays clear of the ids 1 to 8 that the tests use afterwards. This first call is what
  // starts activation, so activateLine comes before its resolve.
  host.send(callLine(100, "isWatchReachable"));
  EXPECT_EQ(host.sync(), (std::vector<json>{activateLine, resolveLine(100, true)}));
}

// A fresh host's watch is unsupported. Every method rejects in call order with a null error, and
// no activateLine appears, so no activation is even tried.
TEST(WatchEndToEnd, TheDefaultWatchRefusesEveryMethodAsUnsupported) {
  HostProcess host;
  host.waitFor("window");  // launch and the first scene are done
  const std::vector<json> calls = {
      callLine(1, "syncSnapshot", {"{}"}),
      callLine(2, "isWatchReachable"),
      callLine(3, "pushWatchStatus", {"Running"}),
      callLine(4, "syncAuthToken", {"tok", "https://api.example"}),
      callLine(5, "clearAuthToken"),
  };
  for (const auto& line : calls)
    host.send(line);
  std::vector<json> expected;
  for (int id = 1; id <= 5; ++id)
    expected.push_back(rejectLine(id, "UNSUPPORTED",
                                  "WatchConnectivity is not supported on this device", nullptr));
  EXPECT_EQ(host.sync(), expected);
}

// Walks one host through each sync method in turn. The snapshot text from call 1 appears in every
// later payload, so the module keeps the last snapshot and builds the whole payload again for each
// call.
TEST(WatchEndToEnd, AScriptedSessionWithAPairedReachableWatch) {
  HostProcess host;
  host.waitFor("window");  // launch and the first scene are done
  host.send({{"op", "watch.set"},
             {"supported", true},
             {"paired", true},
             {"reachable", true},
             {"appInstalled", true}});

  // The first call also activates the session, which is why activateLine comes before the context.
  host.send(callLine(1, "syncSnapshot", {R"({"sessions":[1,2]})"}));
  json snapshot = {{"snapshotJson", R"({"sessions":[1,2]})"}, {"syncMessage", ""}};
  EXPECT_EQ(host.sync(), (std::vector<json>{activateLine, contextLine(snapshot),
                                            messageLine(snapshot), resolveLine(1)}));

  host.send(callLine(2, "pushWatchStatus", {"Running"}));
  // pushWatchStatus replaces only syncMessage; snapshotJson is still the text from call 1.
  json status = {{"snapshotJson", R"({"sessions":[1,2]})"}, {"syncMessage", "Running"}};
  EXPECT_EQ(host.sync(),
            (std::vector<json>{contextLine(status), messageLine(status), resolveLine(2)}));

  host.send(callLine(3, "syncAuthToken", {"tok-123", "https://api.example"}));
  // The auth keys appear once they are set, and syncMessage is back to "". The status from call 2
  // is not carried into later payloads.
  json signIn = {{"snapshotJson", R"({"sessions":[1,2]})"},
                 {"syncMessage", ""},
                 {"authToken", "tok-123"},
                 {"apiBaseUrl", "https://api.example"}};
  EXPECT_EQ(host.sync(),
            (std::vector<json>{contextLine(signIn), messageLine(signIn), resolveLine(3)}));

  host.send(callLine(4, "clearAuthToken"));
  // Clearing sends the auth keys as empty strings together with clearAuth true, rather than
  // leaving the keys out.
  json clear = {{"snapshotJson", R"({"sessions":[1,2]})"},
                {"syncMessage", ""},
                {"authToken", ""},
                {"apiBaseUrl", ""},
                {"clearAuth", true}};
  EXPECT_EQ(host.sync(),
            (std::vector<json>{contextLine(clear), messageLine(clear), resolveLine(4)}));

  // Each watch.set changes only the keys it names. Call 6 still resolves true after reachable
  // turns false, and only appInstalled turning false makes call 7 resolve false.
  host.send(callLine(5, "isWatchReachable"));
  host.send({{"op", "watch.set"}, {"reachable", false}});
  host.send(callLine(6, "isWatchReachable"));
  host.send({{"op", "watch.set"}, {"appInstalled", false}});
  host.send(callLine(7, "isWatchReachable"));
  EXPECT_EQ(host.sync(),
            (std::vector<json>{resolveLine(5, true), resolveLine(6, true), resolveLine(7, false)}));

  host.send(callLine(8, "syncSnapshot", {nullptr}));  // an absent text is the empty text
  // No messageLine follows the context because reachable was set to false earlier in this test, so
  // the context update alone resolves the call.
  json empty = {{"snapshotJson", ""}, {"syncMessage", ""}};
  EXPECT_EQ(host.sync(), (std::vector<json>{contextLine(empty), resolveLine(8)}));
}

// Table of watch settings against the lines expected for one syncSnapshot call. The call rejects
// when no delivery path succeeds. NO_WATCH comes before any attempt when the watch is neither
// paired nor reachable. SYNC_FAILED comes when the context fails and the message is either not
// sent or fails. Once the context succeeds, a failed message or any reply content still resolves
// the call. A reachable but unpaired watch is still delivered to.
TEST(WatchEndToEnd, EveryWayThroughTheDeliveryStep) {
  struct Row {
    std::string name;
    json settings;
    std::optional<json> release;  // a releaseMessages line sent after the call
    std::vector<json> expected;   // for syncSnapshot "S" as call 1
  };
  const json payload = {{"snapshotJson", "S"}, {"syncMessage", ""}};
  const std::vector<Row> rows = {
      {"neither paired nor reachable",
       {{"paired", false}, {"reachable", false}},
       std::nullopt,
       {rejectLine(1, "NO_WATCH", "No Apple Watch is paired", nullptr)}},
      {"failed update, not reachable",
       {{"paired", true}, {"reachable", false}, {"contextUpdate", {{"fail", "Context refused"}}}},
       std::nullopt,
       {failedContextLine(payload),
        rejectLine(1, "SYNC_FAILED", "Context refused", wcError("Context refused"))}},
      {"failed update, reachable, message replied",
       {{"paired", true}, {"reachable", true}, {"contextUpdate", {{"fail", "Context refused"}}}},
       std::nullopt,
       {failedContextLine(payload), messageLine(payload), resolveLine(1)}},
      {"failed update, reachable, message failed",
       {{"paired", true},
        {"reachable", true},
        {"contextUpdate", {{"fail", "Context refused"}}},
        {"message", {{"fail", "No answer"}}}},
       std::nullopt,
       {failedContextLine(payload), messageLine(payload),
        rejectLine(1, "SYNC_FAILED", "No answer", wcError("No answer"))}},
      {"failed update, reachable, held message failed later",
       {{"paired", true},
        {"reachable", true},
        {"contextUpdate", {{"fail", "Context refused"}}},
        {"message", "hold"}},
       json{{"op", "watch.releaseMessages"}, {"outcome", {{"fail", "Gone"}}}},
       {failedContextLine(payload), messageLine(payload),
        rejectLine(1, "SYNC_FAILED", "Gone", wcError("Gone"))}},
      {"update, not reachable",
       {{"paired", true}, {"reachable", false}},
       std::nullopt,
       {contextLine(payload), resolveLine(1)}},
      {"update, reachable, message replied with content",
       {{"paired", true}, {"reachable", true}, {"message", {{"reply", {{"status", "bad"}}}}}},
       std::nullopt,
       {contextLine(payload), messageLine(payload), resolveLine(1)}},
      {"update, reachable, message failed",
       {{"paired", true}, {"reachable", true}, {"message", {{"fail", "No answer"}}}},
       std::nullopt,
       {contextLine(payload), messageLine(payload), resolveLine(1)}},
      {"update, reachable, held message replied later",
       {{"paired", true}, {"reachable", true}, {"message", "hold"}},
       json{{"op", "watch.releaseMessages"}},
       {contextLine(payload), messageLine(payload), resolveLine(1)}},
      {"reachable but not paired",
       {{"paired", false}, {"reachable", true}},
       std::nullopt,
       {contextLine(payload), messageLine(payload), resolveLine(1)}},
  };
  // Each row gets its own host, so settings and held messages from one row cannot carry into the
  // next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HostProcess host;
    host.waitFor("window");  // launch and the first scene are done
    activatePairedReachableWatch(host);
    // The defaults let the context update succeed and the message get a reply. update() overrides
    // only the keys a row gives, so each row lists just what differs. The paired and reachable
    // values set during activation stay unless a row overrides them.
    json settings = {{"op", "watch.set"}, {"contextUpdate", "ok"}, {"message", "reply"}};
    settings.update(row.settings);
    host.send(settings);
    host.send(callLine(1, "syncSnapshot", {"S"}));
    auto lines = host.sync();
    // A row with a release line sets message to "hold", which leaves the message pending.
    // releaseMessages then settles it, with the given outcome or, by default, a reply.
    if (row.release) {
      // Held: the call is still open until the watch settles the message.
      EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const json& line) {
        return line.contains("id") && line["id"] == 1;
      }));
      host.send(*row.release);
      auto later = host.sync();
      // Both syncs are joined so that the expectation checks one ordered sequence.
      lines.insert(lines.end(), later.begin(), later.end());
    }
    EXPECT_EQ(lines, row.expected);
  }
}

// With activation set to manual, calls wait for a test-driven completion. A failed completion
// leaves them all waiting, and a plain completion runs every queued call in the order it was sent.
TEST(WatchEndToEnd, CallsWaitForAManualActivationAndRunInCallOrder) {
  HostProcess host;
  host.waitFor("window");  // launch and the first scene are done
  host.send({{"op", "watch.set"}, {"supported", true}, {"paired", true}, {"activation", "manual"}});
  host.send(callLine(1, "syncSnapshot", {"A"}));
  host.send(callLine(2, "pushWatchStatus", {"B"}));
  // Each waiting call asks for activation on its own, so two calls give two activate lines.
  EXPECT_EQ(host.sync(), (std::vector<json>{activateLine, activateLine}));

  host.send({{"op", "watch.completeActivation"}, {"state", "notActivated"}, {"error", "Boom"}});
  // A completion with notActivated and an error neither resolves nor rejects the queued calls.
  EXPECT_TRUE(host.sync().empty());

  host.send(callLine(3, "syncAuthToken", {"tok", "https://api.example"}));
  host.send(callLine(4, "clearAuthToken"));
  EXPECT_EQ(host.sync(), (std::vector<json>{activateLine, activateLine}));

  // A completion without a state counts as activated. No messageLine follows because reachable was
  // never set in this test.
  host.send({{"op", "watch.completeActivation"}});
  EXPECT_EQ(host.sync(), (std::vector<json>{
                             contextLine({{"snapshotJson", "A"}, {"syncMessage", ""}}),
                             resolveLine(1),
                             contextLine({{"snapshotJson", "A"}, {"syncMessage", "B"}}),
                             resolveLine(2),
                             contextLine({{"snapshotJson", "A"},
                                          {"syncMessage", ""},
                                          {"authToken", "tok"},
                                          {"apiBaseUrl", "https://api.example"}}),
                             resolveLine(3),
                             contextLine({{"snapshotJson", "A"},
                                          {"syncMessage", ""},
                                          {"authToken", ""},
                                          {"apiBaseUrl", ""},
                                          {"clearAuth", true}}),
                             resolveLine(4),
                         }));
}

// After becomeInactive, a call neither activates nor answers. deactivate then brings a fresh
// activation, and the queued call resolves.
TEST(WatchEndToEnd, AnInactiveSessionQueuesUntilDeactivationBringsANewActivation) {
  HostProcess host;
  host.waitFor("window");  // launch and the first scene are done
  activatePairedReachableWatch(host);
  host.send({{"op", "watch.becomeInactive"}});
  host.send(callLine(1, "isWatchReachable"));
  EXPECT_TRUE(host.sync().empty());
  host.send({{"op", "watch.deactivate"}});
  EXPECT_EQ(host.sync(), (std::vector<json>{activateLine, resolveLine(1, true)}));
}

TEST(WatchEndToEnd, RequestsFromTheWatch) {
  HostProcess host;
  host.waitFor("window");  // launch and the first scene are done
  // Nobody has taken the session yet: the request is lost, so nothing is answered.
  host.send({{"op", "watch.request"}, {"via", "messageWithReply"}, {"body", json::object()}});
  EXPECT_TRUE(host.sync().empty());

  activatePairedReachableWatch(host);
  const json ok = {{"event", "watch.reply"}, {"reply", {{"status", "ok"}}}};
  // An empty body on the reply channel still gets status ok.
  host.send({{"op", "watch.request"}, {"via", "messageWithReply"}, {"body", json::object()}});
  EXPECT_EQ(host.sync(), std::vector<json>{ok});

  // Of these four requests only the messageWithReply one gets an ok reply; the message and
  // userInfo channels send none. With no listener yet, none of the four raises a script event
  // here.
  for (const char* via : {"message", "messageWithReply", "userInfo"})
    host.send({{"op", "watch.request"}, {"via", via}, {"body", {{"action", "refreshSnapshot"}}}});
  host.send({{"op", "watch.request"},
             {"via", "message"},
             {"body", {{"action", "stopSession"}, {"sessionId", "s-1"}}}});
  EXPECT_EQ(host.sync(), std::vector<json>{ok});

  // Adding a listener first emits one refreshRequested for the three refresh requests that came
  // while nobody listened, then returns. The stopSession sent in that time is not replayed.
  host.send(callLine(1, "addListener", {"refreshRequested"}));
  EXPECT_EQ(host.sync(), (std::vector<json>{scriptLine("refreshRequested"),
                                            {{"event", "return"}, {"id", 1}, {"value", nullptr}}}));

  // With a listener present, stopSession over userInfo emits sessionStopRequested with only
  // sessionId, and the extra key is dropped. The unparsable deep link emits nothing but still gets
  // its ok reply. Actions are matched case-sensitively, so REFRESHSNAPSHOT emits nothing.
  host.send({{"op", "watch.request"},
             {"via", "userInfo"},
             {"body", {{"action", "stopSession"}, {"sessionId", "s-1"}, {"extra", 1}}}});
  host.send({{"op", "watch.request"},
             {"via", "messageWithReply"},
             {"body", {{"action", "openDeepLink"}, {"deepLink", "not a link; rm -rf ~"}}}});
  host.send(
      {{"op", "watch.request"}, {"via", "message"}, {"body", {{"action", "REFRESHSNAPSHOT"}}}});
  EXPECT_EQ(host.sync(),
            (std::vector<json>{scriptLine("sessionStopRequested", {{"sessionId", "s-1"}}), ok}));

  // removeListeners with 1 brings the count back to zero, so the following refresh is held. The
  // next addListener emits it before returning for call 3.
  host.send(callLine(2, "removeListeners", {1}));
  host.send(
      {{"op", "watch.request"}, {"via", "message"}, {"body", {{"action", "refreshSnapshot"}}}});
  host.send(callLine(3, "addListener", {"refreshRequested"}));
  EXPECT_EQ(host.sync(), (std::vector<json>{{{"event", "return"}, {"id", 2}, {"value", nullptr}},
                                            scriptLine("refreshRequested"),
                                            {{"event", "return"}, {"id", 3}, {"value", nullptr}}}));
}

// Each malformed op gives exactly one error event. The final call shows that none of them took
// effect, not even supported: true in lines rejected for another field.
TEST(WatchEndToEnd, BadWatchLinesAreErrorsAndChangeNothing) {
  HostProcess host;
  host.waitFor("window");  // launch and the first scene are done
  const std::vector<json> bad = {
      {{"op", "watch.set"}, {"supported", "yes"}},
      {{"op", "watch.set"}, {"supported", true}, {"activation", "sometimes"}},
      {{"op", "watch.set"}, {"supported", true}, {"message", {{"shrug", 1}}}},
      {{"op", "watch.completeActivation"}, {"state", "done"}},
      {{"op", "watch.request"}, {"via", "pigeon"}, {"body", json::object()}},
      {{"op", "watch.request"}, {"via", "message"}, {"body", 3}},
      {{"op", "watch.releaseMessages"}, {"outcome", "hold"}},
  };
  for (const auto& line : bad)
    host.send(line);
  auto lines = host.sync();
  ASSERT_EQ(lines.size(), bad.size());
  for (const auto& line : lines)
    EXPECT_EQ(line["event"], "error");
  host.send(callLine(1, "isWatchReachable"));  // still unsupported
  EXPECT_EQ(host.waitFor("reject")["code"], "UNSUPPORTED");
}

}  // namespace
