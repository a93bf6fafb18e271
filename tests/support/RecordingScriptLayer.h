/*
 * Captures every callback the script layer receives as an Entry in one ordered list, so a test can
 * check what reached the script side and in which order. Each callback fills only the fields its
 * kind uses and leaves the others at their defaults. A mutex guards the list, and readers get
 * copies.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/runtime/ScriptLayer.h"

// A script layer that records what reaches it, in order.
class RecordingScriptLayer : public platform::ScriptLayer {
 public:
  // One struct serves all five kinds; which fields mean anything depends on kind.
  struct Entry {
    std::string kind{};                    // "return", "resolve", "reject", "event", "fault"
    std::optional<platform::CallId> id{};  // none for a fault about no call
    platform::Value value{};
    std::optional<std::string> code{};
    std::optional<std::string> message{};
    std::optional<platform::Error> error{};
    std::string module{};
    std::string name{};
    std::optional<platform::Dictionary> body{};
  };

  void returned(const platform::CallId& id, const platform::Value& value) override {
    add({.kind = "return", .id = id, .value = value});
  }
  void resolved(const platform::CallId& id, const platform::Value& value) override {
    add({.kind = "resolve", .id = id, .value = value});
  }
  void rejected(const platform::CallId& id, const std::optional<std::string>& code,
                const std::optional<std::string>& message,
                const std::optional<platform::Error>& error) override {
    add({.kind = "reject", .id = id, .code = code, .message = message, .error = error});
  }
  void event(const std::string& module, const std::string& name,
             const std::optional<platform::Dictionary>& body) override {
    add({.kind = "event", .module = module, .name = name, .body = body});
  }
  void fault(const std::string& message, const std::optional<platform::CallId>& id) override {
    // A fault carries its text in message, the same field a rejection uses.
    add({.kind = "fault", .id = id, .message = message});
  }

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Filters a snapshot by kind, keeping arrival order.
  std::vector<Entry> of(const std::string& kind) const {
    std::vector<Entry> found;
    for (auto& entry : entries())
      if (entry.kind == kind)
        found.push_back(entry);
    return found;
  }

 private:
  // Every public callback goes through here, so each append happens under the lock.
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};
