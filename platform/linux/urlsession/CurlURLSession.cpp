#include "platform/linux/urlsession/CurlURLSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Guarded.h"
#include "platform/dispatch.h"

namespace standin {
namespace {

constexpr long transferBufferSize = 128 * 1024;
// Received bytes are gathered and written to the file in chunks of up to this size, each chunk
// then reported as progress: few system calls and queue hops per megabyte, flat memory. A slow
// transfer writes what it has after `chunkDelay`, so that its progress still moves.
constexpr std::size_t fileChunkSize = 512 * 1024;
constexpr auto chunkDelay = std::chrono::milliseconds(100);

platform::Error urlError(std::int64_t code, std::string description) {
  return {platform::NSURLErrorDomain, code, std::move(description)};
}

// The platform's codes and English descriptions for the ways a load fails.
platform::Error errorFor(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return urlError(-1002, "unsupported URL");
    case CURLE_OPERATION_TIMEDOUT:
      return urlError(-1001, "The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST:
      return urlError(-1003, "A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
      return urlError(-1004, "Could not connect to the server.");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return urlError(-1005, "The network connection was lost.");
    case CURLE_TOO_MANY_REDIRECTS:
      return urlError(-1007, "too many HTTP redirects");
    case CURLE_FILE_COULDNT_READ_FILE:
      return urlError(-1100, "The requested URL was not found on this server.");
    case CURLE_PEER_FAILED_VERIFICATION:
      return urlError(-1202, "The certificate for this server is invalid.");
    case CURLE_SSL_CONNECT_ERROR:
      return urlError(
          -1200, "An SSL error has occurred and a secure connection to the server cannot be made.");
    case CURLE_WRITE_ERROR:
      return urlError(-3003, "cannot write file");
    case CURLE_ABORTED_BY_CALLBACK:
      return platform::urlCancelledError();
    default:
      return urlError(-1, curl_easy_strerror(result));
  }
}

}  // namespace

// Counts the transfers of a factory's sessions that run and the callbacks on their way to a
// delegate, so that the end of the process can wait for all of them.
class CurlURLSessionFactory::Transfers {
 public:
  // False once ending: nothing new starts.
  bool startTransfer() {
    auto count = count_.lock();
    if (count->ending)
      return false;
    ++count->busy;
    return true;
  }
  // A callback queued for a delegate; counted also while ending, so that it is waited for.
  void queueCallback() { ++count_.lock()->busy; }
  // A transfer or a queued callback is done.
  void done() {
    auto count = count_.lock();
    if (--count->busy == 0)
      idle_.notify_all();
  }
  bool ending() const { return endingFlag_.load(std::memory_order_acquire); }

  void endAll() {
    auto count = count_.lock();
    count->ending = true;
    endingFlag_.store(true, std::memory_order_release);
    count.wait(idle_, [](const Count& c) { return c.busy == 0; });
  }

 private:
  struct Count {
    long busy = 0;
    bool ending = false;
  };
  platform::Guarded<Count> count_;
  std::condition_variable idle_;
  std::atomic<bool> endingFlag_{false};
};

namespace {

using Transfers = CurlURLSessionFactory::Transfers;

// Marks one counted transfer or callback done when it goes, on every path.
class Counted {
 public:
  explicit Counted(Transfers& transfers) : transfers_(transfers) {}
  ~Counted() { transfers_.done(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  Transfers& transfers_;
};

// What the tasks of one session share; outlives the session while a task runs.
struct SessionCore {
  std::weak_ptr<platform::URLSessionDownloadDelegate> delegate;
  std::shared_ptr<platform::DispatchQueue> queue;
  std::chrono::seconds idleTimeout;
  std::shared_ptr<Transfers> transfers;
};

// The temporary file a transfer writes: closed and deleted on every path unless handed on.
class TemporaryFile {
 public:
  // None when the temporary folder is missing or unusable.
  static std::unique_ptr<TemporaryFile> create() {
    std::error_code failed;
    auto folder = std::filesystem::temp_directory_path(failed);
    if (failed)
      return nullptr;
    auto pattern = (folder / "tessavore-download-XXXXXX").string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
      return nullptr;
    fchmod(fd, 0644);  // the placed file is an ordinary download, not a private temporary
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::move(pattern)));
  }
  ~TemporaryFile() {
    removeUnlessMoved();
    close(fd_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  // Deletes the file unless the delegate moved it away (what is at the path now is not ours).
  void removeUnlessMoved() const {
    struct stat opened {};
    struct stat named {};
    if (fstat(fd_, &opened) == 0 && stat(path_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
      unlink(path_.c_str());
  }

  int fd_;
  std::string path_;
};

// Releases a libcurl handle on every path.
struct CurlHandle {
  CurlHandle() : curl(curl_easy_init()) {}
  ~CurlHandle() { curl_easy_cleanup(curl); }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* curl;
};

// Releases a libcurl URL handle on every path.
struct CurlURLFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;

bool isLoadedScheme(const std::string& scheme) {
  return strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0 ||
         strcasecmp(scheme.c_str(), "file") == 0;
}

// Reads into `target` what libcurl is to load: only a URL whose scheme the session loads, and
// read without a guessed scheme, since libcurl takes a text such as "mailto:x@host/a" for a
// user name, a password and a host, and guesses http. False when it is not such a URL.
bool readLoadedURL(const platform::URL& url, CURLU* target) {
  auto scheme = url.scheme();
  return scheme && isLoadedScheme(*scheme) &&
         curl_url_set(target, CURLUPART_URL, url.absoluteString().c_str(), 0) == CURLUE_OK;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class CurlDownloadTask : public platform::URLSessionDownloadTask,
                         public std::enable_shared_from_this<CurlDownloadTask> {
 public:
  CurlDownloadTask(std::shared_ptr<SessionCore> core, platform::URL url)
      : core_(std::move(core)), url_(std::move(url)) {}

  // Once the process is ending the task never starts and calls nobody.
  void resume() override {
    if (started_.exchange(true) || !core_->transfers->startTransfer())
      return;
    try {
      std::thread([self = shared_from_this(), transfers = core_->transfers]() mutable {
        self->runGuarded();
        self.reset();  // before the transfer counts as done
        transfers->done();
      }).detach();
    } catch (const std::exception&) {
      Counted counted(*core_->transfers);
      complete(urlError(-1, "unknown error"));  // no thread for the transfer
    }
  }

  void cancel() override { cancelled_ = true; }

  std::optional<platform::HTTPURLResponse> response() const override { return *response_.lock(); }

 private:
  // Everything below runs on the task's worker thread. Nothing thrown leaves the thread: the
  // transfer then fails like any other, so that its call is settled.
  void runGuarded() {
    try {
      run();
    } catch (const std::exception&) {
      try {
        complete(urlError(-1, "unknown error"));
      } catch (const std::exception&) {
        // Not even the failure can be queued; the process is out of memory.
      }
    }
  }

  void run() {
    if (stopping())
      return complete(platform::urlCancelledError());
    CurlURL target(curl_url());
    if (!target)
      return complete(urlError(-1, "unknown error"));
    if (!readLoadedURL(url_, target.get()))
      return complete(urlError(-1002, "unsupported URL"));
    if (url_.isFileURL() && isFolder(url_.path()))
      return complete(urlError(-1101, "file is directory"));
    auto file = TemporaryFile::create();
    if (!file)
      return complete(urlError(-3000, "cannot create file"));

    CURLcode result = CURLE_OK;
    {
      CurlHandle handle;
      if (!handle.curl)
        return complete(urlError(-1, "unknown error"));
      Transfer transfer{this, handle.curl, file->fd()};
      configure(handle.curl, target.get(), transfer);
      transfer.chunk.reserve(fileChunkSize);
      result = curl_easy_perform(handle.curl);
      if (transfer.writeFailed || (result == CURLE_OK && !flush(transfer)))
        result = CURLE_WRITE_ERROR;
      recordResponse(handle.curl);
    }
    if (result != CURLE_OK) {
      file.reset();
      return complete(stopping() && result == CURLE_ABORTED_BY_CALLBACK
                          ? platform::urlCancelledError()
                          : errorFor(result));
    }
    finish(std::move(file));
  }

  // Cancelled, or the process is ending.
  bool stopping() const { return cancelled_ || core_->transfers->ending(); }

  struct Transfer {
    CurlDownloadTask* task;
    CURL* curl;
    int fd;
    std::int64_t written = 0;
    std::vector<char> chunk{};  // received, not yet written
    std::chrono::steady_clock::time_point lastFlush{std::chrono::steady_clock::now()};
    bool writeFailed{false};

    bool due() const {
      return chunk.size() == fileChunkSize ||
             (!chunk.empty() && std::chrono::steady_clock::now() - lastFlush >= chunkDelay);
    }
  };

  void configure(CURL* curl, CURLU* url, Transfer& transfer) {
    long idle = static_cast<long>(core_->idleTimeout.count());
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idle);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, transferBufferSize);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlDownloadTask::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlDownloadTask::checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }

  // Gathers received bytes into the chunk; a full chunk goes to the file.
  static std::size_t write(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    std::size_t length = size * count;
    for (std::size_t taken = 0; taken < length;) {
      std::size_t room = fileChunkSize - transfer.chunk.size();
      std::size_t part = std::min(room, length - taken);
      transfer.chunk.insert(transfer.chunk.end(), data + taken, data + taken + part);
      taken += part;
      if (transfer.due() && !transfer.task->flush(transfer))
        return 0;  // the transfer fails with a write error
    }
    return length;
  }

  // Writes the gathered chunk to the temporary file, then reports it.
  bool flush(Transfer& transfer) {
    const char* data = transfer.chunk.data();
    std::size_t length = transfer.chunk.size();
    if (length == 0)
      return true;
    for (std::size_t done = 0; done < length;) {
      auto wrote = ::write(transfer.fd, data + done, length - done);
      if (wrote < 0 && errno == EINTR)
        continue;
      if (wrote <= 0)
        return false;
      done += static_cast<std::size_t>(wrote);
    }
    transfer.chunk.clear();
    transfer.lastFlush = std::chrono::steady_clock::now();
    transfer.written += static_cast<std::int64_t>(length);
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // Runs inside libcurl's callbacks, which nothing may be thrown through.
    try {
      deliver([self = shared_from_this(), chunk = static_cast<std::int64_t>(length),
               total = transfer.written, expected = static_cast<std::int64_t>(expected)](
                  auto& delegate) { delegate.didWriteData(*self, chunk, total, expected); });
    } catch (const std::exception&) {
      return false;  // the transfer fails with a write error
    }
    return true;
  }

  // Called often, also while no data arrives: ends a cancelled transfer, writes a late chunk.
  static int checkCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.task->stopping())
      return 1;
    if (transfer.due() && !transfer.task->flush(transfer)) {
      transfer.writeFailed = true;
      return 1;
    }
    return 0;
  }

  void recordResponse(CURL* curl) {
    char* scheme = nullptr;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    bool http = scheme && (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
    if (!http || status == 0)
      return;
    *response_.lock() = platform::HTTPURLResponse{status};
  }

  // Hands the file to the delegate, then deletes it unless the delegate moved it away. Once
  // the process is ending the file is only deleted.
  void finish(std::unique_ptr<TemporaryFile> file) {
    std::shared_ptr<TemporaryFile> shared = std::move(file);
    deliver([self = shared_from_this(), file = std::move(shared)](auto& delegate) mutable {
      delegate.didFinishDownloadingToURL(*self, platform::URL::fileURLWithPath(file->path()));
      file.reset();
      if (!self->core_->transfers->ending())
        delegate.didCompleteWithError(*self, std::nullopt);
    });
  }

  void complete(platform::Error error) {
    deliver([self = shared_from_this(), error = std::move(error)](auto& delegate) {
      delegate.didCompleteWithError(*self, error);
    });
  }

  // Queues a callback for the delegate; once the process is ending it is dropped, and what it
  // holds (a temporary file) is released on the queue all the same.
  template <class Callback>
  void deliver(Callback callback) {
    auto& transfers = *core_->transfers;
    transfers.queueCallback();
    try {
      core_->queue->async([core = core_, callback = std::move(callback)]() mutable {
        Counted counted(*core->transfers);
        auto delegate = core->transfers->ending() ? nullptr : core->delegate.lock();
        if (delegate)
          callback(*delegate);
        auto released = std::move(callback);  // before the callback counts as done
      });
    } catch (...) {
      transfers.done();
      throw;
    }
  }

  std::shared_ptr<SessionCore> core_;
  platform::URL url_;
  std::atomic<bool> started_{false};
  std::atomic<bool> cancelled_{false};
  platform::Guarded<std::optional<platform::HTTPURLResponse>> response_;
};

class CurlURLSession : public platform::URLSession {
 public:
  explicit CurlURLSession(std::shared_ptr<SessionCore> core) : core_(std::move(core)) {}

  std::shared_ptr<platform::URLSessionDownloadTask> downloadTaskWithURL(
      const platform::URL& url) override {
    return std::make_shared<CurlDownloadTask>(core_, url);
  }

 private:
  std::shared_ptr<SessionCore> core_;
};

}  // namespace

CurlURLSessionFactory::CurlURLSessionFactory(std::chrono::seconds idleTimeout)
    : idleTimeout_(idleTimeout), transfers_(std::make_shared<Transfers>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::shared_ptr<platform::URLSession> CurlURLSessionFactory::sessionWithDelegate(
    std::weak_ptr<platform::URLSessionDownloadDelegate> delegate) {
  auto core = std::make_shared<SessionCore>(SessionCore{
      std::move(delegate), platform::makeSerialQueue("URLSession"), idleTimeout_, transfers_});
  return std::make_shared<CurlURLSession>(std::move(core));
}

void CurlURLSessionFactory::endTransfers() {
  transfers_->endAll();
}

}  // namespace standin
