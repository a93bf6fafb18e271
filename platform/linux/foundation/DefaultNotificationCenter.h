#pragma once

#include <vector>

#include "platform/Guarded.h"
#include "platform/foundation.h"

namespace standin {

// Delivers synchronously on the posting thread. An observer is held weakly and kept alive for
// the length of its handler, so it cannot be destroyed while a post is calling it.
class DefaultNotificationCenter : public platform::NotificationCenter {
 public:
  void addObserver(std::weak_ptr<const void> observer, std::string name, Handler handler) override;
  void removeObserver(const void* observer) override;
  void post(const platform::Notification& notification) override;

 private:
  struct Registration {
    std::weak_ptr<const void> observer;
    const void* identity;
    std::string name;
    std::shared_ptr<const Handler> handler;
  };

  platform::Guarded<std::vector<Registration>> registrations_;
};

}  // namespace standin
