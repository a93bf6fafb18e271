#include "platform/linux/dispatch/Dispatch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>

#include "platform/linux/SpinPause.h"
#include "platform/linux/dispatch/NeededThread.h"

namespace standin {
namespace {

// Counts tasks queued or running on every queue, so that a barrier can wait for quiet. The
// count itself takes no lock; only the step to zero does, to wake a waiting barrier.
class OutstandingTasks {
 public:
  void add() { count_.fetch_add(1, std::memory_order_relaxed); }
  void done() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);  // a barrier between its test and its wait holds it
      idle_.notify_all();
    }
  }
  void waitForZero() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_.load(std::memory_order_acquire) == 0; });
  }

 private:
  std::atomic<long> count_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
};

OutstandingTasks& outstanding() {
  static auto* tasks = new OutstandingTasks;  // never destroyed: worker threads may outlive exit
  return *tasks;
}

// Spins while the condition holds, for at most a few tens of microseconds.
template <class Condition>
void spinWhile(Condition condition) {
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (unsigned i = 1; condition(); ++i) {
    spinPause();
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
      return;
  }
}

// Identity of the queue whose task the current thread runs, if any.
thread_local const void* runningQueue = nullptr;

// Nothing a task throws leaves its queue's thread: a `sync` caller gets it back (see
// syncThroughAsync); from an `async` task nobody waits for, it is told on standard error.
void runCaught(std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "tessavore-host: a queued task failed: %s\n", failure.what());
  } catch (...) {
    std::fputs("tessavore-host: a queued task failed\n", stderr);
  }
}

void runCounted(const void* queue, std::function<void()>& task) {
  auto* previous = runningQueue;
  runningQueue = queue;
  runCaught(task);
  task = nullptr;  // release captures before the task counts as done
  runningQueue = previous;
  outstanding().done();
}

void syncThroughAsync(platform::DispatchQueue& queue, std::function<void()> task) {
  std::promise<void> finished;
  auto done = finished.get_future();
  queue.async([&] {
    try {
      task();
      finished.set_value();
    } catch (...) {
      finished.set_exception(std::current_exception());
    }
  });
  done.get();  // rethrows what the task threw
}

// A serial queue is held by one thread at a time: its worker while it runs a queued task, or a
// caller of sync that found it idle and runs its task in place. Whoever holds it lets the
// worker go on when it lets go.
class SerialQueue : public platform::DispatchQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {
    startNeededThread("queue worker thread", [state = state_] { work(*state); });
  }

  ~SerialQueue() override {
    auto queue = state_->queue.lock();
    queue->closing = true;
    state_->changes.fetch_add(1, std::memory_order_relaxed);
    state_->wake.notify_one();
  }

  void async(std::function<void()> task) override {
    outstanding().add();
    auto queue = state_->queue.lock();
    queue->tasks.push_back(std::move(task));
    state_->changes.fetch_add(1, std::memory_order_relaxed);
    if (!queue->held)
      state_->wake.notify_one();
  }

  // Runs in place when the queue is idle, as the platform's own dispatch does: no thread
  // switch. A busy queue gets the task behind what it already holds, so that order holds.
  void sync(std::function<void()> task) override {
    State& state = *state_;
    if (runningQueue == &state) {
      task();
      return;
    }
    bool busy = false;
    {
      auto queue = state.queue.lock();
      busy = queue->held || !queue->tasks.empty();
      if (!busy)
        queue->held = true;
    }
    if (busy)
      return syncThroughAsync(*this, std::move(task));
    outstanding().add();
    auto* previous = runningQueue;
    runningQueue = &state;
    try {
      task();
    } catch (...) {
      letGo(state, previous, task);
      throw;
    }
    letGo(state, previous, task);
  }

 private:
  struct Queue {
    std::deque<std::function<void()>> tasks;
    bool held = false;  // a task of the queue runs
    bool closing = false;
  };
  struct State {
    platform::Guarded<Queue> queue;
    std::condition_variable wake;
    // Bumped under the queue's lock whenever the worker may have something to do; read without
    // it while the worker spins before it sleeps.
    std::atomic<unsigned> changes{0};
  };

  // Ends a task run in place: its captures go first, as on the worker, then the queue is free.
  static void letGo(State& state, const void* previous, std::function<void()>& task) {
    task = nullptr;
    runningQueue = previous;
    {
      auto queue = state.queue.lock();
      queue->held = false;
      state.changes.fetch_add(1, std::memory_order_relaxed);
      if (!queue->tasks.empty() || queue->closing)
        state.wake.notify_one();
    }
    outstanding().done();
  }

  // The worker ends once the queue is gone and its last task has run.
  static void work(State& state) {
    auto queue = state.queue.lock();
    auto canRun = [](const Queue& q) { return !q.held && (q.closing || !q.tasks.empty()); };
    for (;;) {
      if (!canRun(*queue)) {
        // A caller that posts again soon finds the worker awake: no sleep, no wake-up call.
        auto seen = state.changes.load(std::memory_order_relaxed);
        queue.whileUnlocked([&] {
          spinWhile([&] { return state.changes.load(std::memory_order_relaxed) == seen; });
        });
      }
      queue.wait(state.wake, canRun);
      if (queue->tasks.empty())
        return;
      auto task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      queue->held = true;
      queue.whileUnlocked([&] { runCounted(&state, task); });
      queue->held = false;
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

void MainQueue::async(std::function<void()> task) {
  outstanding().add();
  auto tasks = tasks_.lock();
  tasks->queued.push_back(std::move(task));
  wake_.notify_one();
}

void MainQueue::sync(std::function<void()> task) {
  if (runningQueue == this) {
    task();
    return;
  }
  syncThroughAsync(*this, std::move(task));
}

void MainQueue::run() {
  runTasks(true);
}

void MainQueue::stop() {
  auto tasks = tasks_.lock();
  tasks->stopping = true;
  wake_.notify_all();
}

void MainQueue::drain() {
  runTasks(false);
}

void MainQueue::runTasks(bool untilStopped) {
  auto* previous = runningQueue;
  runningQueue = this;
  for (;;) {
    std::function<void()> task;
    {
      auto tasks = tasks_.lock();
      if (untilStopped) {
        tasks.wait(wake_, [](const Tasks& t) { return t.stopping || !t.queued.empty(); });
        if (tasks->stopping)
          break;
      } else if (tasks->queued.empty()) {
        break;
      }
      task = std::move(tasks->queued.front());
      tasks->queued.pop_front();
    }
    runCounted(this, task);
  }
  runningQueue = previous;
}

MainQueue& linuxMainQueue() {
  static auto* queue = new MainQueue;  // never destroyed: see outstanding()
  return *queue;
}

void waitUntilAllQueuesIdle() {
  outstanding().waitForZero();
}

}  // namespace standin

namespace platform {

DispatchQueue& mainQueue() {
  return standin::linuxMainQueue();
}

std::shared_ptr<DispatchQueue> makeSerialQueue(std::string /*label*/) {
  return std::make_shared<standin::SerialQueue>();
}

}  // namespace platform
