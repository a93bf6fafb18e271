#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/watch/WatchBridgeFixture.h"

namespace {

// Gated calls, activations, watch requests, message replies and listener changes from several
// threads at once. Under ThreadSanitizer this proves the fields guarded. After every successful
// activation the callers are paused and every call that has returned must have settled: a
// request appended after the activation took the list would wait for a further activation.
TEST_F(WatchBridgeTest, ConcurrentCallsActivationsAndRequestsSettleEveryCallOnce) {
  constexpr int callers = 3;
  constexpr int activations = 300;
  constexpr int requests = 3000;
  constexpr int listenerChanges = 1000;
  constexpr int callsPerRound = 20;

  session->setPaired(true);
  session->setReachable(true);
  auto module = makeModule();
  auto calls = fiveGatedCalls();

  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<int> nextId{0};
  std::atomic<int> idle{0};
  std::mutex returnedMutex;
  std::vector<int> returned;  // guarded by returnedMutex

  auto settledIds = [&] {
    std::set<int> ids;
    for (auto& entry : layer->entries())
      if (entry.kind == "resolve" || entry.kind == "reject")
        ids.insert(static_cast<int>(std::get<std::int64_t>(*entry.id)));
    return ids;
  };

  // Each caller makes at most a few calls a round, so that the work of a round stays the same
  // however long the checking thread is descheduled.
  std::atomic<int> roundsBegun{0};
  std::atomic<int> caughtUp{0};  // callers that have seen each round begin, summed
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([&] {
      int callsThisRound = 0;
      int seenRound = 0;
      auto waiting = [&] {
        if (roundsBegun.load() != seenRound) {
          seenRound = roundsBegun.load();
          callsThisRound = 0;
          ++caughtUp;
        }
        return paused.load() || callsThisRound == callsPerRound;
      };
      while (!stop.load()) {
        if (waiting()) {
          ++idle;
          while (waiting() && !stop.load())
            std::this_thread::yield();
          --idle;
          continue;
        }
        int id = ++nextId;
        ++callsThisRound;
        call(*module, calls[static_cast<std::size_t>(id) % calls.size()], id);
        std::lock_guard lock(returnedMutex);
        returned.push_back(id);
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; i < requests && !stop.load(); ++i) {
      module->didReceiveMessage(*session, {{"action", "refreshSnapshot"}});
      module->didReceiveUserInfo(*session, {{"action", "stopSession"}, {"sessionId", "s"}});
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < listenerChanges && !stop.load(); ++i) {
      module->addListener("refreshRequested");
      module->removeListeners(1);
    }
  });

  int stuck = 0;
  for (int round = 0; round < activations && stuck == 0; ++round) {
    session->setState(State::notActivated);
    std::this_thread::yield();
    session->completeActivation(State::activated);
    paused = true;
    while (idle.load() < callers)
      std::this_thread::yield();
    for (auto& message : session->takeMessages())
      message.reply({});
    auto settled = settledIds();
    std::lock_guard lock(returnedMutex);
    for (int id : returned)
      stuck += settled.count(id) == 0;
    ++roundsBegun;
    paused = false;
    while (caughtUp.load() < callers * roundsBegun.load())
      std::this_thread::yield();
  }
  stop = true;
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(stuck, 0);

  // Whatever the last pause left in flight settles with one more activation; every call
  // settles exactly once (a second settle would be a fault).
  session->completeActivation(State::activated);
  for (auto& message : session->takeMessages())
    message.reply({});
  EXPECT_EQ(settledIds().size(), static_cast<std::size_t>(nextId.load()));

  // The refresh buffer still yields exactly one event when listening starts.
  module->removeListeners(1000);
  auto before = events().size();
  module->didReceiveMessage(*session, {{"action", "refreshSnapshot"}});
  module->didReceiveMessage(*session, {{"action", "refreshSnapshot"}});
  EXPECT_EQ(events().size(), before);
  module->addListener("refreshRequested");
  ASSERT_EQ(events().size(), before + 1);
  EXPECT_EQ(events().back().name, "refreshRequested");
}

}  // namespace
