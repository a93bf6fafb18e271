#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit.h"

// The application as tests see it: answers the delegate the test sets, and records each URL it
// is asked to open, in order, with a note the test chooses taken at that moment.
class RecordingApplication : public platform::Application {
 public:
  std::function<int()> noteAtOpen = [] { return 0; };

  void setDelegate(std::shared_ptr<platform::UIApplicationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<platform::UIApplicationDelegate> delegate() const override {
    std::lock_guard lock(mutex_);
    return delegate_;
  }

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
  std::shared_ptr<platform::UIApplicationDelegate> delegate_;
  std::vector<std::pair<std::string, int>> opened_;
};
