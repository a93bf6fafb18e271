/*
 * Exercises the serial dispatch queues and the completion pair. Queued tasks must run one at a
 * time in the order they were submitted. A sync call runs its task on the calling thread when the
 * queue is idle or already held by that thread, and otherwise waits behind the queued work. An
 * exception goes back to a sync caller without stopping the queue, and the process-wide idle
 * barrier waits for queued, in-place and chained tasks. The main queue runs only when the test
 * thread drains it, and a completion pair settles once even when resolve and reject race.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/runtime/CompletionPair.h"
#include "tests/support/RecordingScriptLayer.h"

TEST(DispatchTest, SerialQueueRunsTasksInOrderOneAtATime) {
  auto queue = platform::makeSerialQueue("test");
  std::vector<int> order;  // confined to the queue
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    // Each of the 200 tasks uses the atomic counter to check that no other task is inside at the
    // same moment. A value other than 0 before the increment means two tasks overlapped.
    queue->async([&, i] {
      if (running.fetch_add(1) != 0)
        overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  // The empty sync cannot finish before the 200 tasks queued ahead of it. That is what makes
  // reading order and overlapped on the test thread race-free.
  queue->sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(order[i], i);
}

TEST(DispatchTest, SyncFromTheQueueItselfRunsInPlace) {
  auto queue = platform::makeSerialQueue("test");
  bool inner = false;
  // The nested sync targets the queue its outer task already holds, so it must run in place.
  // Waiting for the queue would mean waiting on its own outer task.
  queue->sync([&] { queue->sync([&] { inner = true; }); });
  EXPECT_TRUE(inner);
}

TEST(DispatchTest, SyncOnAnIdleQueueRunsOnTheCallingThread) {
  auto queue = platform::makeSerialQueue("test");
  // This sync makes sure the worker exists and has nothing left, so the next sync finds the queue
  // idle. It must then run on the test thread instead of being handed to the worker.
  queue->sync([] {});  // the worker has started and is idle
  std::thread::id ranOn;
  queue->sync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DispatchTest, SyncOnABusyQueueRunsAfterWhatItHolds) {
  auto queue = platform::makeSerialQueue("test");
  std::latch release(1);
  std::vector<int> order;  // confined to the queue
  // The first task holds the worker on the latch while task 2 is queued. Whether the caller's sync
  // arrives before or after the release, it sits behind tasks 1 and 2, and the last sync adds 4
  // after all of them.
  queue->async([&] {
    release.wait();
    order.push_back(1);
  });
  queue->async([&] { order.push_back(2); });
  std::thread caller([&] { queue->sync([&] { order.push_back(3); }); });
  release.count_down();
  caller.join();
  queue->sync([&] { order.push_back(4); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// Tasks run in place and on the worker touch one plain vector: an overlap is a data race
// (the thread sanitizer stops the test) as well as a counted one.
TEST(DispatchTest, TasksRunInPlaceAndQueuedTasksNeverOverlap) {
  auto queue = platform::makeSerialQueue("test");
  std::vector<int> touched;  // confined to the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  auto task = [&](int value) {
    if (running.fetch_add(1) != 0)
      overlapped = true;
    touched.push_back(value);
    running.fetch_sub(1);
  };
  constexpr int perThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        // The offset t makes the threads alternate differently, so at any moment some threads try
        // to run in place while the worker runs queued tasks of others. Four threads of 2000 give
        // the 8000 pushes checked below.
        if ((i + t) % 2 == 0)
          queue->sync([&] { task(i); });
        else
          queue->async([&, i] { task(i); });
      }
    });
  for (auto& thread : threads)
    thread.join();
  // Joining only ends the submitting threads. This sync waits for the async tasks still queued.
  queue->sync([] {});
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(touched.size(), 4u * perThread);
}

TEST(DispatchTest, SyncsNestedAcrossQueuesKnowWhichQueueTheyRunOn) {
  auto first = platform::makeSerialQueue("first");
  auto second = platform::makeSerialQueue("second");
  std::vector<std::string> steps;
  first->sync([&] {
    // The inner sync to second already runs on second, so it runs in place. The order in steps
    // shows it finished before the sync back to first.
    second->sync([&] { second->sync([&] { steps.push_back("second in second"); }); });
    // Back on the first queue: a sync to it runs in place instead of waiting for itself.
    first->sync([&] { steps.push_back("first in first"); });
  });
  // Both let go: a task queued afterwards runs on each worker.
  std::atomic<int> ran{0};
  first->async([&] { ran.fetch_add(1); });
  second->async([&] { ran.fetch_add(1); });
  // The barrier returns only once both queued increments have run, which shows neither queue
  // stayed marked as held after the nested syncs.
  standin::waitUntilAllQueuesIdle();
  EXPECT_EQ(steps, (std::vector<std::string>{"second in second", "first in first"}));
  EXPECT_EQ(ran.load(), 2);
}

TEST(DispatchTest, SyncFromTheQueueRunsInPlaceWhenTheTaskWasHandedToTheWorker) {
  auto queue = platform::makeSerialQueue("test");
  std::latch release(1);
  // Holding the worker forces the outer sync to be queued. Once the worker runs it, its nested
  // sync must still recognise it is on this queue and run in place.
  queue->async([&] { release.wait(); });
  bool inner = false;
  std::thread caller([&] { queue->sync([&] { queue->sync([&] { inner = true; }); }); });
  release.count_down();
  caller.join();
  EXPECT_TRUE(inner);
}

TEST(DispatchTest, ATaskThatThrowsInPlaceLetsGoOfTheQueue) {
  auto queue = platform::makeSerialQueue("test");
  // Starts the worker and lets it go idle, so the throwing sync runs in place on this thread.
  queue->sync([] {});
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("task failed"); }), std::runtime_error);
  std::atomic<bool> ran{false};
  // After the throw the queue must be free: this async task has to run, and the next sync has to
  // run in place again.
  queue->async([&] { ran = true; });
  standin::waitUntilAllQueuesIdle();
  EXPECT_TRUE(ran.load());
  std::thread::id ranOn;
  queue->sync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DispatchTest, WaitUntilIdleWaitsForATaskRunningInPlace) {
  auto queue = platform::makeSerialQueue("test");
  std::latch entered(1);
  std::latch release(1);
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    queue->sync([&] {
      entered.count_down();
      release.wait();
      finished = true;
    });
  });
  // The barrier thread starts only after the sync task has begun, so the task is still inside when
  // the barrier is asked to wait.
  entered.wait();
  std::atomic<bool> finishedAtBarrier{false};
  std::atomic<bool> waiting{false};
  std::thread barrier([&] {
    waiting = true;
    standin::waitUntilAllQueuesIdle();
    // Records whether the task had finished when the barrier let go. The barrier must count the
    // running task as busy.
    finishedAtBarrier = finished.load();
  });
  // Gives the barrier its chance to pass wrongly before the task may end.
  while (!waiting.load())
    std::this_thread::yield();
  for (int i = 0; i < 100; ++i)
    std::this_thread::yield();
  release.count_down();
  barrier.join();
  caller.join();
  EXPECT_TRUE(finishedAtBarrier.load());
}

TEST(DispatchTest, WaitUntilIdleCoversTasksThatQueueMoreTasks) {
  auto first = platform::makeSerialQueue("first");
  auto second = platform::makeSerialQueue("second");
  std::atomic<int> ran{0};
  // The chain goes first, then second, then first again, and each task queues the next before it
  // ends. All three increments must be seen when the barrier passes.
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
  // The task is queued from a worker thread, but main-queue tasks run only inside drain. The test
  // thread drains, so ranOn must be the test thread.
  worker->sync([&] { main.async([&] { ranOn = std::this_thread::get_id(); }); });
  main.drain();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CompletionPairTest, RacingSettlesResolveOrRejectExactlyOnce) {
  // Fifty rounds give the two threads repeated chances to settle at the same moment.
  for (int round = 0; round < 50; ++round) {
    auto layer = std::make_shared<RecordingScriptLayer>();
    auto [resolve, reject] = platform::makeCompletionPair(round, layer);
    std::thread a([resolve = resolve] { resolve(true); });
    std::thread b([reject = reject] { reject("E_X", "Lost the race", std::nullopt); });
    a.join();
    b.join();
    // Exactly one of resolve or reject reaches the layer, and the losing call is recorded as one
    // fault.
    EXPECT_EQ(layer->of("resolve").size() + layer->of("reject").size(), 1u);
    EXPECT_EQ(layer->of("fault").size(), 1u);
  }
}

TEST(DispatchTest, WhatATaskThrowsGoesBackToItsSyncCallerAndNeverEndsTheQueue) {
  auto queue = platform::makeSerialQueue("test");
  std::atomic<bool> ranAfter{false};
  // Nobody waits for this task, so its exception must be absorbed on the worker. The two syncs
  // that follow show the worker still runs tasks.
  queue->async([] { throw std::runtime_error("nobody waits for this"); });
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("the caller waits"); }),
               std::runtime_error);
  queue->sync([&] { ranAfter = true; });
  EXPECT_TRUE(ranAfter);

  auto& main = standin::linuxMainQueue();
  // Main-queue tasks run during drain on this thread. The throwing task must not end the drain, so
  // the next task still clears ranAfter.
  main.async([] { throw std::runtime_error("on the main queue"); });
  main.async([&] { ranAfter = false; });
  main.drain();
  EXPECT_FALSE(ranAfter);
  standin::waitUntilAllQueuesIdle();  // every thrown task still counted as done
}
