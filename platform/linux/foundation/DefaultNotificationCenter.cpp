/*
 * Keeps a locked list of registrations, each pairing a weakly held observer with a notification
 * name and a shared handler. A post matches by name, pins each observer still alive, and calls the
 * handlers after the lock is released.
 */
#include "platform/linux/foundation/DefaultNotificationCenter.h"

#include <algorithm>

namespace standin {

void DefaultNotificationCenter::addObserver(std::weak_ptr<const void> observer, std::string name,
                                            Handler handler) {
  // The raw pointer is taken at registration so that removeObserver can match by identity even
  // after the observer has died; an observer already dead gives null here.
  const void* identity = observer.lock().get();
  registrations_.lock()->push_back({std::move(observer), identity, std::move(name),
                                    std::make_shared<const Handler>(std::move(handler))});
}

void DefaultNotificationCenter::removeObserver(const void* observer) {
  std::erase_if(*registrations_.lock(), [&](const auto& r) { return r.identity == observer; });
}

void DefaultNotificationCenter::post(const platform::Notification& notification) {
  std::vector<std::pair<std::shared_ptr<const void>, std::shared_ptr<const Handler>>> targets;
  {
    auto registrations = registrations_.lock();
    for (const auto& r : *registrations) {
      if (r.name != notification.name)
        continue;
      if (auto alive = r.observer.lock())
        targets.emplace_back(std::move(alive), r.handler);
    }
  }
  // Handlers run without the lock, so they may post or remove observers themselves.
  for (const auto& [observer, handler] : targets)
    (*handler)(notification);
}

}  // namespace standin
