#include "platform/linux/DownloadServices.h"

#include "platform/linux/filemanager/LinuxFileManager.h"
#include "platform/linux/urlsession/CurlURLSession.h"

namespace standin {

void installDownloadServices() {
  platform::Installed<platform::URLSessionFactory>::install(
      std::make_shared<CurlURLSessionFactory>());
  platform::Installed<platform::FileManager>::install(std::make_shared<LinuxFileManager>());
}

}  // namespace standin
