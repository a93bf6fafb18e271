#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A cpp-httplib server on 127.0.0.1 at a free port, served from its own thread from the first
// url() on: register every handler before that, since handlers are not added safely while it
// serves. Handlers that hold a response back wait for release() (or a generous safety limit).
class LoopbackServer {
 public:
  LoopbackServer()
      : port_(server.bind_to_any_port("127.0.0.1")),
        base("http://127.0.0.1:" + std::to_string(port_)) {}
  ~LoopbackServer() {
    release();
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) {
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { server.listen_after_bind(); });
      while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return base + path;
  }

  // Serves `head` of a body announced as `length` bytes and holds until release(); then sends
  // `tail`, or with no tail closes the connection (the client sees the body cut short).
  void holdAfter(const std::string& path, std::string head, std::size_t length,
                 std::string tail = {}) {
    server.Get(path, [=, this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(length, "application/octet-stream",
                               [=, this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset < head.size())
                                   return sink.write(head.data() + offset, head.size() - offset);
                                 waitForRelease();
                                 return !tail.empty() && sink.write(tail.data(), tail.size());
                               });
    });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }

  httplib::Server server;

 private:
  int port_ = 0;

 public:
  // "http://127.0.0.1:<port>", for a handler that names another path of this server.
  const std::string base;

 private:
  void waitForRelease() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(90), [this] { return released_; });
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
};
