#include "platform/linux/runtime/ReportingLinkRouter.h"

#include "platform/linux/Reporter.h"

namespace standin {

bool ReportingLinkRouter::openURL(platform::Application& /*application*/, const platform::URL& url,
                                  const platform::OpenURLOptions& options) {
  // Built in place: a braced list would copy the options twice, and they may be large.
  Fields fields;
  fields.emplace_back("url", url.absoluteString());
  fields.emplace_back("options", options);
  report("link.openURL", std::move(fields));
  return answer_;
}

bool ReportingLinkRouter::continueUserActivity(
    platform::Application& /*application*/,
    const std::shared_ptr<platform::NSUserActivity>& activity,
    platform::RestorationHandler /*restorationHandler*/) {
  report("link.continueActivity", {{"activity", activity->asValue()}});
  return answer_;
}

}  // namespace standin
