#pragma once

#include "platform/Guarded.h"
#include "platform/appservices.h"

namespace standin {

// The SDK's default app: made by the first configure, which is reported.
class AppServices : public platform::AppServicesCore::Implementation {
 public:
  std::shared_ptr<platform::AppServicesApp> defaultApp() override;
  void configure() override;

 private:
  platform::Guarded<std::shared_ptr<platform::AppServicesApp>> app_;
};

}  // namespace standin
