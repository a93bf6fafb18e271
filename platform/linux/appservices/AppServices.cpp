#include "platform/linux/appservices/AppServices.h"

#include "platform/linux/Reporter.h"

namespace standin {

std::shared_ptr<platform::AppServicesApp> AppServices::defaultApp() {
  std::lock_guard lock(mutex_);
  return app_;
}

void AppServices::configure() {
  {
    std::lock_guard lock(mutex_);
    if (app_)
      return;
    app_ = std::make_shared<platform::AppServicesApp>();
  }
  report("appServices.configured", {});
}

}  // namespace standin
