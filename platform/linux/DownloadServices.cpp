#include "platform/linux/DownloadServices.h"

#include "platform/linux/filemanager/LinuxFileManager.h"
#include "platform/linux/urlsession/CurlURLSession.h"
#include "platform/uikit.h"

namespace standin {
namespace {

// Opens nothing: tells the outside world what the system would have opened.
class ReportingApplication : public platform::Application {
 public:
  explicit ReportingApplication(Reporter& reporter) : reporter_(reporter) {}
  void openURL(const platform::URL& url) override {
    reporter_.report("open", {{"url", url.absoluteString()}});
  }

 private:
  Reporter& reporter_;
};

}  // namespace

void installDownloadServices(Reporter& reporter) {
  platform::Installed<platform::URLSessionFactory>::install(
      std::make_shared<CurlURLSessionFactory>());
  platform::Installed<platform::FileManager>::install(std::make_shared<LinuxFileManager>());
  if (!platform::sharedApplication())
    platform::Installed<platform::Application>::install(
        std::make_shared<ReportingApplication>(reporter));
}

}  // namespace standin
