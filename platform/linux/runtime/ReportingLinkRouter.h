#pragma once

#include <atomic>

#include "platform/runtime.h"

namespace standin {

// Reports each link and user activity that reaches the runtime and answers as configured
// (true until told otherwise). The restoration handler is never called.
class ReportingLinkRouter : public platform::LinkRouter::Implementation {
 public:
  void setAnswer(bool answer) { answer_ = answer; }

  bool openURL(platform::Application& application, const platform::URL& url,
               const platform::OpenURLOptions& options) override;
  bool continueUserActivity(platform::Application& application,
                            const std::shared_ptr<platform::NSUserActivity>& activity,
                            platform::RestorationHandler restorationHandler) override;

 private:
  std::atomic<bool> answer_{true};
};

}  // namespace standin
