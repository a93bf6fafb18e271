/*
 * Makes the default app once, under the guard, and reports only the configure call that made it.
 */
#include "platform/linux/appservices/AppServices.h"

#include "platform/linux/Reporter.h"

namespace standin {

std::shared_ptr<platform::AppServicesApp> AppServices::defaultApp() {
  return *app_.lock();
}

void AppServices::configure() {
  {
    auto app = app_.lock();
    if (*app)
      return;
    *app = std::make_shared<platform::AppServicesApp>();
  }
  // The lock is already released here, so the reporter runs without it.
  report("appServices.configured", {});
}

}  // namespace standin
