#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The server's compiled library builds a table the first time it reads a request line, on the
// thread that reads it, and later threads find it built through a check the race detector does
// not see. Here the first request is held in its handler, after that table is built and before
// its thread has written anything, while a second request is read on another thread; the two
// threads signal each other only through relaxed atomics, which order nothing. The race
// detector reports the second thread's reading of the table, a race inside the library alone,
// unless the tsan preset's suppressions keep the library's own reports out.
TEST(LoopbackServerTest, ARequestReadWhileAnotherIsHeldOnItsFirstThreadIsOrderedAfterIt) {
  LoopbackServer server;
  std::atomic<bool> entered = false;
  std::atomic<bool> go = false;
  server.server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    entered.store(true, std::memory_order_relaxed);
    // A generous safety limit against a hang, not a timing.
    for (int i = 0; i < 90'000 && !go.load(std::memory_order_relaxed); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    res.set_content("held", "text/plain");
  });
  server.server.Get("/other", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("other", "text/plain");
  });
  const std::string base = server.url("");

  std::thread first([&] {
    httplib::Client client(base);
    auto result = client.Get("/held");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "held");
  });
  for (int i = 0; i < 90'000 && !entered.load(std::memory_order_relaxed); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(entered.load(std::memory_order_relaxed));
  httplib::Client client(base);
  auto result = client.Get("/other");
  go.store(true, std::memory_order_relaxed);
  first.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, "other");
}

}  // namespace
