#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A queue of tasks run one at a time, in order.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;
  virtual void async(std::function<void()> task) = 0;
  // Runs the task on the queue and waits for it; runs it in place when called from the queue.
  virtual void sync(std::function<void()> task) = 0;
};

// The queue that the main thread drains inside the application loop.
DispatchQueue& mainQueue();

std::shared_ptr<DispatchQueue> makeSerialQueue(std::string label);

}  // namespace platform
