#include "console/WatchOps.h"

#include "platform/installed.h"

namespace console {
namespace {

using standin::MessageOutcome;

// "reply", {"reply":{...}}, {"fail":M}, and "hold" where holding is allowed.
MessageOutcome messageOutcome(const nlohmann::json& field, bool holdAllowed) {
  if (field == "reply")
    return {};
  if (holdAllowed && field == "hold")
    return {.kind = MessageOutcome::Kind::hold};
  if (field.is_object() && field.size() == 1 && field.contains("reply") &&
      field["reply"].is_object())
    return {.reply = *fromJson(field["reply"]).as<platform::Dictionary>()};
  if (field.is_object() && field.size() == 1 && field.contains("fail") && field["fail"].is_string())
    return {.kind = MessageOutcome::Kind::fail, .failure = field["fail"].get<std::string>()};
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
  if (line.contains("activation")) {
    auto mode = stringField(line, "activation");
    if (mode != "auto" && mode != "manual")
      throw BadLine(R"("activation" must be "auto" or "manual")");
    settings.autoActivation = mode == "auto";
  }
  if (line.contains("contextUpdate")) {
    const auto& field = line["contextUpdate"];
    if (field == "ok")
      settings.contextFailure = std::optional<std::string>();
    else if (field.is_object() && field.size() == 1 && field.contains("fail") &&
             field["fail"].is_string())
      settings.contextFailure = field["fail"].get<std::string>();
    else
      throw BadLine(R"("contextUpdate" must be "ok" or {"fail":M})");
  }
  if (line.contains("message"))
    settings.message = messageOutcome(line["message"], true);
  return settings;
}

platform::WCSessionActivationState stateOf(const nlohmann::json& line) {
  auto state = line.contains("state") ? stringField(line, "state") : "activated";
  if (state == "activated")
    return platform::WCSessionActivationState::activated;
  if (state == "inactive")
    return platform::WCSessionActivationState::inactive;
  if (state == "notActivated")
    return platform::WCSessionActivationState::notActivated;
  throw BadLine(R"("state" must be "activated", "inactive" or "notActivated")");
}

standin::RequestVia viaOf(const nlohmann::json& line) {
  auto via = stringField(line, "via");
  if (via == "message")
    return standin::RequestVia::message;
  if (via == "messageWithReply")
    return standin::RequestVia::messageWithReply;
  if (via == "userInfo")
    return standin::RequestVia::userInfo;
  throw BadLine(R"("via" must be "message", "messageWithReply" or "userInfo")");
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
    watch->request(via, *fromJson(line["body"]).as<platform::Dictionary>());
  });
  console.addOp("watch.releaseMessages", [watch](const nlohmann::json& line) {
    watch->releaseMessages(line.contains("outcome") ? messageOutcome(line["outcome"], false)
                                                    : MessageOutcome{});
  });
  return watch;
}

}  // namespace console
