/*
 * Test doubles for the update code. FakeBundle answers Info.plist keys from a dictionary.
 * FakeURLSessionFactory hands out sessions whose download tasks the test drives itself.
 * FakeFileManager returns preset outcomes and logs each call. The factory keeps every delegate it
 * was given and every task its sessions made, so a test lets the code start a download, then
 * fetches delegate(i) and tasks() to play the network's part. Shared lists are read under a mutex
 * and returned as copies, so a test can inspect them while other threads still append.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation.h"
#include "platform/uikit.h"
#include "tests/support/RecordingApplication.h"
#include "tests/support/ScopedInstall.h"

// An Info.plist held in memory.
class FakeBundle : public platform::Bundle {
 public:
  explicit FakeBundle(platform::Dictionary info) : info_(std::move(info)) {}
  // Returns a copy of the stored value, or nullopt for any key not in the dictionary; there is no
  // fallback default.
  std::optional<platform::Value> objectForInfoDictionaryKey(std::string_view key) const override {
    auto found = info_.find(key);
    return found == info_.end() ? std::nullopt : std::optional(found->second);
  }
  // Reports no resource for every name and extension, so code that looks up bundled files always
  // takes its not-found path.
  std::optional<platform::URL> urlForResource(std::string_view, std::string_view) const override {
    return std::nullopt;
  }

 private:
  platform::Dictionary info_;
};

// A download task that the test drives by calling the delegate itself.
class FakeDownloadTask : public platform::URLSessionDownloadTask {
 public:
  explicit FakeDownloadTask(platform::URL url) : url(std::move(url)) {}
  // Only records the call: nothing is fetched and no delegate method runs, so the test must call
  // the delegate itself.
  void resume() override { resumed = true; }
  void cancel() override { cancelled = true; }
  std::optional<platform::HTTPURLResponse> response() const override {
    std::lock_guard lock(mutex_);
    return response_;
  }
  // The lock lets the test set the response on its own thread while another thread reads it
  // through response().
  void setResponse(std::optional<platform::HTTPURLResponse> response) {
    std::lock_guard lock(mutex_);
    response_ = response;
  }

  const platform::URL url;
  // Atomic so the test can read these flags without taking the task's mutex.
  std::atomic<bool> resumed{false};
  std::atomic<bool> cancelled{false};

 private:
  mutable std::mutex mutex_;
  std::optional<platform::HTTPURLResponse> response_;
};

class FakeURLSessionFactory : public platform::URLSessionFactory {
 public:
  class Session : public platform::URLSession {
   public:
    explicit Session(FakeURLSessionFactory& factory) : factory_(factory) {}
    // Each new task is also pushed onto the owning factory's list under the factory's mutex, so
    // tasks() returns the tasks of every session in creation order.
    std::shared_ptr<platform::URLSessionDownloadTask> downloadTaskWithURL(
        const platform::URL& url) override {
      auto task = std::make_shared<FakeDownloadTask>(url);
      std::lock_guard lock(factory_.mutex_);
      factory_.tasks_.push_back(task);
      return task;
    }

   private:
    // A reference, not ownership: a session must not outlive the factory that created it.
    FakeURLSessionFactory& factory_;
  };

  // Stores the delegate as a weak_ptr without locking it. Each call adds one to sessionCount(),
  // and delegate(i) returns the i-th delegate in call order.
  std::shared_ptr<platform::URLSession> sessionWithDelegate(
      std::weak_ptr<platform::URLSessionDownloadDelegate> delegate) override {
    std::lock_guard lock(mutex_);
    delegates_.push_back(delegate);
    return std::make_shared<Session>(*this);
  }

  std::size_t sessionCount() const {
    std::lock_guard lock(mutex_);
    return delegates_.size();
  }
  std::weak_ptr<platform::URLSessionDownloadDelegate> delegate(std::size_t index = 0) const {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range when no session with that index exists, as with delegate()
    // before any sessionWithDelegate call.
    return delegates_.at(index);
  }
  std::vector<std::shared_ptr<FakeDownloadTask>> tasks() const {
    std::lock_guard lock(mutex_);
    return tasks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<platform::URLSessionDownloadDelegate>> delegates_;
  std::vector<std::shared_ptr<FakeDownloadTask>> tasks_;
};

// A file manager whose answers the test sets; records what it was asked, in order.
class FakeFileManager : public platform::FileManager {
 public:
  std::vector<platform::URL> downloads;
  // The one answer to every fileExistsAtPath call, whatever the path.
  bool exists = false;
  // When one of these is set, its operation returns that error; otherwise it returns nullopt. The
  // call is logged either way.
  std::optional<platform::Error> removeFails;
  std::optional<platform::Error> moveFails;
  std::optional<platform::Error> copyFails;

  std::vector<platform::URL> downloadsDirectoryURLs() const override { return downloads; }
  bool fileExistsAtPath(const std::string& path) const override {
    note("exists " + path);
    return exists;
  }
  std::optional<platform::Error> removeItem(const platform::URL& url) override {
    note("remove " + url.path());
    return removeFails;
  }
  std::optional<platform::Error> moveItem(const platform::URL& from,
                                          const platform::URL& to) override {
    note("move " + from.path() + " " + to.path());
    return moveFails;
  }
  std::optional<platform::Error> copyItem(const platform::URL& from,
                                          const platform::URL& to) override {
    note("copy " + from.path() + " " + to.path());
    return copyFails;
  }
  // One entry per call in call order, for example "move /a /b".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // const so the const overrides can log too; this is why calls_ is mutable.
  void note(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};
