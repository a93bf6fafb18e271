#include "platform/linux/dispatch/Dispatch.h"

#include <cstdio>
#include <exception>
#include <future>
#include <thread>

namespace standin {
namespace {

// Counts tasks queued or running on every queue, so that a barrier can wait for quiet.
class OutstandingTasks {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0)
      idle_.notify_all();
  }
  void waitForZero() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  long count_ = 0;
};

OutstandingTasks& outstanding() {
  static auto* tasks = new OutstandingTasks;  // never destroyed: worker threads may outlive exit
  return *tasks;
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

class SerialQueue : public platform::DispatchQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {
    std::thread([state = state_] { work(*state); }).detach();
  }

  ~SerialQueue() override {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->wake.notify_one();
  }

  void async(std::function<void()> task) override {
    outstanding().add();
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    state_->wake.notify_one();
  }

  void sync(std::function<void()> task) override {
    if (runningQueue == state_.get()) {
      task();
      return;
    }
    syncThroughAsync(*this, std::move(task));
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    bool closing = false;                     // guarded by mutex
  };

  // The worker ends once the queue is gone and its last task has run.
  static void work(State& state) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(state.mutex);
        state.wake.wait(lock, [&] { return state.closing || !state.tasks.empty(); });
        if (state.tasks.empty())
          return;
        task = std::move(state.tasks.front());
        state.tasks.pop_front();
      }
      runCounted(&state, task);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

void MainQueue::async(std::function<void()> task) {
  outstanding().add();
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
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
  std::lock_guard lock(mutex_);
  stopping_ = true;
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
      std::unique_lock lock(mutex_);
      if (untilStopped) {
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_)
          break;
      } else if (tasks_.empty()) {
        break;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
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
