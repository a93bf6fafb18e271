#include "console/WatchOps.h"

#include "platform/installed.h"

namespace console {
namespace {

using standin::MessageOutcome;

// "reply", {"reply":{...}}, {"fail":M}, and "hold" where holding is allowed.
// The M of {"fail":M}, or none when the field has another form.
std::optional<std::string> failure(const nlohmann::json& field) {
  if (field.is_object() && field.size() == 1 && field.contains("fail") && field["fail"].is_string())
    return field["fail"].get<std::string>();
  return std::nullopt;
}

MessageOutcome messageOutcome(const nlohmann::json& field, bool holdAllowed) {
  if (field == "reply")
    return {};
  if (holdAllowed && field == "hold")
    return {.kind = MessageOutcome::Kind::hold};
  if (field.is_object() && field.size() == 1 && field.contains("reply") &&
      field["reply"].is_object())
    return {.reply = dictionaryFromJson(field["reply"])};
  if (auto message = failure(field))
    return {.kind = MessageOutcome::Kind::fail, .failure = *message};
  throw BadLine(holdAllowed ? R"("message" must be "reply", {"reply":{...}}, {"fail":M} or "hold")"
                            : R"("outcome" must be "reply" or {"fail":M})");
}

std::optional<bool> optionalBool(const nlohmann::json& line, const char* key) {
  if (!line.contains(key))
    return std::nullopt;
  return boolField(line, key, false);
}

standin::WatchSettings settingsOf(const nlohmann::json& line) {
  standin::WatchSettings settings;
  settings.supported = optionalBool(line, "supported");
  settings.paired = optionalBool(line, "paired");
  settings.reachable = optionalBool(line, "reachable");
  settings.appInstalled = optionalBool(line, "appInstalled");
  if (line.contains("activation"))
    settings.autoActivation =
        choiceField<bool>(line, "activation", {{"auto", true}, {"manual", false}});
  if (line.contains("contextUpdate")) {
    const auto& field = line["contextUpdate"];
    if (field == "ok")
      settings.contextFailure = std::optional<std::string>();
    else if (auto message = failure(field))
      settings.contextFailure = message;
    else
      throw BadLine(R"("contextUpdate" must be "ok" or {"fail":M})");
  }
  if (line.contains("message"))
    settings.message = messageOutcome(line["message"], true);
  return settings;
}

platform::WCSessionActivationState stateOf(const nlohmann::json& line) {
  using State = platform::WCSessionActivationState;
  return choiceField<State>(line, "state",
                            {{"activated", State::activated},
                             {"inactive", State::inactive},
                             {"notActivated", State::notActivated}},
                            State::activated);
}

standin::RequestVia viaOf(const nlohmann::json& line) {
  using Via = standin::RequestVia;
  return choiceField<Via>(line, "via",
                          {{"message", Via::message},
                           {"messageWithReply", Via::messageWithReply},
                           {"userInfo", Via::userInfo}});
}

}  // namespace

std::shared_ptr<standin::SimulatedWatch> registerWatchOps(Console& console) {
  auto watch = std::make_shared<standin::SimulatedWatch>(console);
  platform::Installed<platform::WatchConnectivity>::install(watch);

  console.addOp("watch.set", [watch](const nlohmann::json& line) {
    watch->set(settingsOf(line));  // parsed whole before anything changes
  });
  console.addOp("watch.completeActivation", [watch](const nlohmann::json& line) {
    auto state = stateOf(line);
    watch->completeActivation(state, optionalStringField(line, "error"));
  });
  console.addOp("watch.becomeInactive",
                [watch](const nlohmann::json&) { watch->becomeInactive(); });
  console.addOp("watch.deactivate", [watch](const nlohmann::json&) { watch->deactivate(); });
  console.addOp("watch.request", [watch](const nlohmann::json& line) {
    auto via = viaOf(line);
    if (!line.contains("body") || !line["body"].is_object())
      throw BadLine(R"("body" must be an object)");
    watch->request(via, dictionaryFromJson(line["body"]));
  });
  console.addOp("watch.releaseMessages", [watch](const nlohmann::json& line) {
    watch->releaseMessages(line.contains("outcome") ? messageOutcome(line["outcome"], false)
                                                    : MessageOutcome{});
  });
  return watch;
}

}  // namespace console
