/*
 * Adds the console ops that play a simulated watch and installs that watch as the device's watch
 * connectivity. Each op reads its line through the parsing helpers below, which throw BadLine on a
 * field of the wrong form, and only then calls one SimulatedWatch method. Message outcomes move
 * their reply dictionary or failure text out of the parsed field instead of copying it, so the
 * line's field is left emptied afterwards.
 */
#include "console/WatchOps.h"

#include <utility>

#include "platform/installed.h"

namespace console {
namespace {

using standin::MessageOutcome;

// The one member of an object field such as {"fail":M}, when it has that name.
platform::Value* onlyMember(platform::Value& field, std::string_view name) {
  // Only a dictionary with exactly one member whose key equals name qualifies;
  // {"fail":"x","extra":1} and a plain string both give null.
  auto* object = field.as<platform::Dictionary>();
  if (!object || object->size() != 1 || object->begin()->first != name)
    return nullptr;
  return &object->begin()->second;
}

// The M of {"fail":M}, taken out of the field; none when the field has another form.
std::optional<std::string> failure(platform::Value& field) {
  auto* message = onlyMember(field, "fail");
  // A "fail" member whose value is not a string, such as {"fail":3}, gives none, and the caller
  // then throws.
  if (auto* text = message ? message->as<std::string>() : nullptr)
    return std::move(*text);
  return std::nullopt;
}

// "reply", {"reply":{...}}, {"fail":M}, and "hold" where holding is allowed. What the outcome
// keeps is taken out of the field, not copied: a reply may be large.
MessageOutcome messageOutcome(platform::Value& field, bool holdAllowed) {
  // Plain "reply" gives the default-built outcome, the same one releaseMessages uses when no
  // outcome is given.
  if (field == platform::Value("reply"))
    return {};
  // When hold is not allowed, "hold" falls through every later test and ends in the shorter
  // BadLine text.
  if (holdAllowed && field == platform::Value("hold"))
    return {.kind = MessageOutcome::Kind::hold};
  auto* reply = onlyMember(field, "reply");
  // {"reply":"x"} is not a dictionary, so it falls to the failure test, which also fails, and the
  // call throws.
  if (auto* dictionary = reply ? reply->as<platform::Dictionary>() : nullptr)
    return {.reply = std::move(*dictionary)};
  if (auto message = failure(field))
    return {.kind = MessageOutcome::Kind::fail, .failure = std::move(*message)};
  throw BadLine(holdAllowed ? R"("message" must be "reply", {"reply":{...}}, {"fail":M} or "hold")"
                            : R"("outcome" must be "reply" or {"fail":M})");
}

// Fills a fresh settings value field by field; any BadLine escapes before the watch sees it.
standin::WatchSettings settingsOf(Line& line) {
  standin::WatchSettings settings;
  settings.supported = optionalBoolField(line, "supported");
  settings.paired = optionalBoolField(line, "paired");
  settings.reachable = optionalBoolField(line, "reachable");
  settings.appInstalled = optionalBoolField(line, "appInstalled");
  // Checked for presence first because this choice has no fallback value; an absent "activation"
  // leaves autoActivation as the settings default.
  if (fieldOf(line, "activation"))
    settings.autoActivation =
        choiceField<bool>(line, "activation", {{"auto", true}, {"manual", false}});
  if (auto* field = fieldOf(line, "contextUpdate")) {
    // "ok" stores an empty optional text, meaning no failure, while an absent "contextUpdate"
    // leaves contextFailure untouched.
    if (*field == platform::Value("ok"))
      settings.contextFailure = std::optional<std::string>();
    else if (auto message = failure(*field))
      settings.contextFailure = message;
    else
      throw BadLine(R"("contextUpdate" must be "ok" or {"fail":M})");
  }
  if (auto* field = fieldOf(line, "message"))
    settings.message = messageOutcome(*field, true);
  return settings;
}

// An absent "state" field reads as activated.
platform::WCSessionActivationState stateOf(const Line& line) {
  using State = platform::WCSessionActivationState;
  return choiceField<State>(line, "state",
                            {{"activated", State::activated},
                             {"inactive", State::inactive},
                             {"notActivated", State::notActivated}},
                            State::activated);
}

// Unlike "state", "via" is given no fallback value.
standin::RequestVia viaOf(const Line& line) {
  using Via = standin::RequestVia;
  return choiceField<Via>(line, "via",
                          {{"message", Via::message},
                           {"messageWithReply", Via::messageWithReply},
                           {"userInfo", Via::userInfo}});
}

}  // namespace

// Every op lambda captures the watch, so it lives as long as the console keeps its ops as well as
// the returned pointer.
std::shared_ptr<standin::SimulatedWatch> registerWatchOps(Console& console) {
  auto watch = std::make_shared<standin::SimulatedWatch>(console);
  // Installed before any op is added.
  platform::Installed<platform::WatchConnectivity>::install(watch);

  console.addOp("watch.set", [watch](Line& line) {
    watch->set(settingsOf(line));  // parsed whole before anything changes
  });
  console.addOp("watch.completeActivation", [watch](Line& line) {
    // Read into a local first because call arguments are evaluated in an unspecified order; this
    // way a bad state throws before "error" is read.
    auto state = stateOf(line);
    watch->completeActivation(state, optionalStringField(line, "error"));
  });
  console.addOp("watch.becomeInactive", [watch](Line&) { watch->becomeInactive(); });
  console.addOp("watch.deactivate", [watch](Line&) { watch->deactivate(); });
  console.addOp("watch.request", [watch](Line& line) {
    // Bound first for the same reason: a bad "via" is reported before "body" is read.
    auto via = viaOf(line);
    watch->request(via, objectField(line, "body", true));
  });
  console.addOp("watch.releaseMessages", [watch](Line& line) {
    auto* outcome = fieldOf(line, "outcome");
    // With no "outcome" field, held messages are released with the default outcome, as for
    // "reply".
    watch->releaseMessages(outcome ? messageOutcome(*outcome, false) : MessageOutcome{});
  });
  return watch;
}

}  // namespace console
