#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/linux/dispatch/Dispatch.h"
#include "platform/runtime.h"
#include "tests/support/RecordingScriptLayer.h"

TEST(DispatchTest, SerialQueueRunsTasksInOrderOneAtATime) {
  auto queue = platform::makeSerialQueue("test");
  std::vector<int> order;  // confined to the queue
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      if (running.fetch_add(1) != 0)
        overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue->sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(order[i], i);
}

TEST(DispatchTest, SyncFromTheQueueItselfRunsInPlace) {
  auto queue = platform::makeSerialQueue("test");
  bool inner = false;
  queue->sync([&] { queue->sync([&] { inner = true; }); });
  EXPECT_TRUE(inner);
}

TEST(DispatchTest, WaitUntilIdleCoversTasksThatQueueMoreTasks) {
  auto first = platform::makeSerialQueue("first");
  auto second = platform::makeSerialQueue("second");
  std::atomic<int> ran{0};
  first->async([&] {
    second->async([&] {
      first->async([&] { ran.fetch_add(1); });
      ran.fetch_add(1);
    });
    ran.fetch_add(1);
  });
  standin::waitUntilAllQueuesIdle();
  EXPECT_EQ(ran.load(), 3);
}

TEST(DispatchTest, MainQueueRunsOnlyOnTheThreadThatDrainsIt) {
  auto& main = standin::linuxMainQueue();
  std::thread::id ranOn;
  auto worker = platform::makeSerialQueue("worker");
  worker->sync([&] { main.async([&] { ranOn = std::this_thread::get_id(); }); });
  main.drain();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CompletionPairTest, RacingSettlesResolveOrRejectExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    auto layer = std::make_shared<RecordingScriptLayer>();
    auto [resolve, reject] = platform::makeCompletionPair(round, layer);
    std::thread a([resolve = resolve] { resolve(true); });
    std::thread b([reject = reject] { reject("E_X", "Lost the race", std::nullopt); });
    a.join();
    b.join();
    EXPECT_EQ(layer->of("resolve").size() + layer->of("reject").size(), 1u);
    EXPECT_EQ(layer->of("fault").size(), 1u);
  }
}

TEST(DispatchTest, WhatATaskThrowsGoesBackToItsSyncCallerAndNeverEndsTheQueue) {
  auto queue = platform::makeSerialQueue("test");
  std::atomic<bool> ranAfter{false};
  queue->async([] { throw std::runtime_error("nobody waits for this"); });
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("the caller waits"); }),
               std::runtime_error);
  queue->sync([&] { ranAfter = true; });
  EXPECT_TRUE(ranAfter);

  auto& main = standin::linuxMainQueue();
  main.async([] { throw std::runtime_error("on the main queue"); });
  main.async([&] { ranAfter = false; });
  main.drain();
  EXPECT_FALSE(ranAfter);
  standin::waitUntilAllQueuesIdle();  // every thrown task still counted as done
}
