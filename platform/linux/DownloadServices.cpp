/*
 * Installs the curl URL sessions and the Linux file manager as process-wide services; at the end,
 * it stops file copying before it ends the transfers.
 */
#include "platform/linux/DownloadServices.h"

#include "platform/linux/filemanager/LinuxFileManager.h"
#include "platform/linux/urlsession/CurlURLSession.h"

namespace standin {

void installDownloadServices() {
  platform::Installed<platform::URLSessionFactory>::install(
      std::make_shared<CurlURLSessionFactory>());
  platform::Installed<platform::FileManager>::install(std::make_shared<LinuxFileManager>());
}

void endDownloads() {
  // Copies first: a transfer's last callback may be placing its file.
  if (auto files = std::dynamic_pointer_cast<LinuxFileManager>(platform::defaultFileManager()))
    files->stopCopying();
  // Either cast is empty when another implementation is installed, and that service is then left
  // alone.
  if (auto sessions = std::dynamic_pointer_cast<CurlURLSessionFactory>(platform::urlSessions()))
    sessions->endTransfers();
}

}  // namespace standin
