#pragma once

#include <condition_variable>
#include <deque>
#include <functional>

#include "platform/Guarded.h"
#include "platform/dispatch.h"

namespace standin {

// The main queue: tasks wait until the thread that runs the application loop takes them.
class MainQueue : public platform::DispatchQueue {
 public:
  void async(std::function<void()> task) override;
  void sync(std::function<void()> task) override;

  // Runs tasks on the calling thread until stop(); that thread is the main thread meanwhile.
  void run();
  void stop();
  // Runs queued tasks, and what they queue, on the calling thread until none is left.
  void drain();

 private:
  // Runs tasks on the calling thread until stop(), or else until none is left.
  void runTasks(bool untilStopped);

  struct Tasks {
    std::deque<std::function<void()>> queued;
    bool stopping = false;
  };
  platform::Guarded<Tasks> tasks_;
  std::condition_variable wake_;
};

MainQueue& linuxMainQueue();

// Waits until no queue holds or runs a task.
void waitUntilAllQueuesIdle();

}  // namespace standin
