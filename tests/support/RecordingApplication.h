#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit.h"

// Records each URL it is asked to open, with a note the test chooses taken at that moment.
class RecordingApplication : public platform::Application {
 public:
  std::function<int()> noteAtOpen = [] { return 0; };

  void openURL(const platform::URL& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back({url.absoluteString(), noteAtOpen()});
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    for (auto& [url, note] : openedWithNotes())
      urls.push_back(url);
    return urls;
  }
  std::vector<std::pair<std::string, int>> openedWithNotes() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, int>> opened_;
};
