/*
 * Reports each incoming link or user activity with its details, then returns the configured answer
 * without acting on either.
 */
#include "platform/linux/runtime/ReportingLinkRouter.h"

#include "platform/linux/Reporter.h"

namespace standin {

bool ReportingLinkRouter::openURL(platform::Application& /*application*/, const platform::URL& url,
                                  const platform::OpenURLOptions& options) {
  // The URL goes out as its absolute string, with the options beside it.
  report("link.openURL", {{"url", url.absoluteString()}, {"options", options}});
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
