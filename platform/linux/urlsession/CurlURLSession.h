#pragma once

#include <chrono>
#include <memory>

#include "platform/foundation.h"

namespace standin {

// URL sessions on libcurl: one transfer per task on a worker thread, streamed into a temporary
// file; the delegate's callbacks on the session's own serial queue. http, https and file;
// redirects followed within http and https; certificates verified.
class CurlURLSessionFactory : public platform::URLSessionFactory {
 public:
  // A transfer that moves no byte for `idleTimeout` (connecting included) fails as timed out.
  explicit CurlURLSessionFactory(std::chrono::seconds idleTimeout = std::chrono::seconds(60));

  std::shared_ptr<platform::URLSession> sessionWithDelegate(
      std::weak_ptr<platform::URLSessionDownloadDelegate> delegate) override;

  // For the end of the process: cancels every transfer of this factory's sessions and waits
  // until none runs and no callback is on its way. Their temporary files are deleted and no
  // delegate hears of them again; a task resumed later never starts.
  void endTransfers();

  class Transfers;

 private:
  std::chrono::seconds idleTimeout_;
  std::shared_ptr<Transfers> transfers_;
};

}  // namespace standin
