/*
 * Drives a libcurl-backed download session against a loopback HTTP server and checks what its
 * delegate hears. RecordingDelegate appends each callback, tagged with its calling thread, to a
 * list under a mutex and wakes any waiters. The fixture's download() builds a session with an idle
 * timeout, resumes one task and blocks until a "complete" arrives. kinds() reduces the list to its
 * shape, which most tests compare against progress, finish, complete. Failures are checked as
 * NSURLErrorDomain errors with fixed codes and descriptions, and several tests point TMPDIR at a
 * temporary folder to watch where the session puts and removes its download file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/urlsession/CurlURLSession.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

using platform::Error;

namespace {

// Records every callback in order, with what the temporary file held at the finish.
class RecordingDelegate : public platform::URLSessionDownloadDelegate {
 public:
  // One callback as the delegate saw it; only the fields its kind fills are set, and the rest keep
  // their defaults.
  struct Call {
    std::string kind;  // "progress", "finish", "complete"
    std::int64_t total = 0;
    std::int64_t expected = 0;
    std::string path{};
    std::string contents{};
    std::optional<platform::HTTPURLResponse> response{};
    std::optional<Error> error{};
    std::thread::id thread{};
  };

  // total is the running byte count and expected is the announced length. The tests require total
  // to grow on every call, and expected to be -1 when the server sends no length.
  void didWriteData(platform::URLSessionDownloadTask&, std::int64_t, std::int64_t total,
                    std::int64_t expected) override {
    add({.kind = "progress", .total = total, .expected = expected});
  }
  void didFinishDownloadingToURL(platform::URLSessionDownloadTask& task,
                                 const platform::URL& location) override {
    // The file is read inside the callback because the session deletes it once this returns, as
    // the first download test checks.
    add({.kind = "finish",
         .path = location.path(),
         .contents = readFile(location.path()),
         .response = task.response()});
  }
  void didCompleteWithError(platform::URLSessionDownloadTask&,
                            const std::optional<Error>& error) override {
    add({.kind = "complete", .error = error});
  }

  // The calls once the task has completed (or whatever came before a generous safety limit).
  std::vector<Call> waitForCompletion() {
    // The predicate looks only at the last call, so a delegate that already holds a "complete"
    // returns at once. Tests therefore make a new delegate before each further download.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(90),
                   [this] { return !calls_.empty() && calls_.back().kind == "complete"; });
    return calls_;
  }
  // Returns a copy taken under the lock, for reading without waiting.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Returns once any callback has arrived, or after 90 seconds; it does not check that the call is
  // a progress.
  void waitForFirstProgress() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(90), [this] { return !calls_.empty(); });
  }

 private:
  void add(Call call) {
    // The thread id is taken in the callback's own thread, so tests can check that every callback
    // runs on one thread, and that it is not the test's thread.
    call.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // notify_all, because waitForCompletion and waitForFirstProgress may be waiting on different
    // conditions at the same time.
    wake_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Call> calls_;
};

// Collapses each run of consecutive "progress" calls into one entry and keeps every other call as
// it is. For example, progress, progress, progress, finish, complete becomes progress, finish,
// complete, however many chunks arrived.
std::vector<std::string> kinds(const std::vector<RecordingDelegate::Call>& calls) {
  std::vector<std::string> result;
  for (const auto& call : calls)
    if (result.empty() || result.back() != call.kind || call.kind != "progress")
      result.push_back(call.kind);
  return result;
}

std::string randomBytes(std::size_t size) {
  // The fixed seed makes the body the same bytes on every run.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& b : bytes)
    b = static_cast<char>(random());
  return bytes;
}

// Binding port 0 lets the kernel choose a free loopback port. Closing the socket at once leaves
// that port with no listener, so a connect to it is refused.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class CurlURLSessionTest : public ::testing::Test {
 protected:
  std::vector<RecordingDelegate::Call> download(
      const std::string& url, std::chrono::seconds idle = std::chrono::seconds(60)) {
    // The session is made from the fixture's current delegate, so reassigning delegate before a
    // call gives that download a fresh recorder.
    auto session = standin::CurlURLSessionFactory(idle).sessionWithDelegate(delegate);
    auto task = session->downloadTaskWithURL(*platform::URL::fromString(url));
    task->resume();
    return delegate->waitForCompletion();
  }

  // Registers a handler that serves the body "image"; before the server's first url().
  void serveImage(const std::string& path) {
    server.server.Get(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content("image", "application/octet-stream");
    });
  }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // 3 MiB plus 17 bytes is 48 chunks of 65536 bytes plus a last chunk of 17, so the body is not a
  // multiple of the chunk size.
  const std::string body = randomBytes(3 * 1024 * 1024 + 17);
  LoopbackServer server;  // after what its handlers use, so that it stops first
};

TEST_F(CurlURLSessionTest, StreamsTheBodyToATemporaryFileThenFinishesAndCompletes) {
  server.server.Get("/image.dmg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  auto calls = download(server.url("/image.dmg"));
  ASSERT_THAT(kinds(calls), testing::ElementsAre("progress", "finish", "complete"));
  // previous starts at 0, so the first progress must report at least one byte. After the loop it
  // holds the last total, which must equal the body size.
  std::int64_t previous = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(call.thread, calls.front().thread) << "one serial queue";
    if (call.kind != "progress")
      continue;
    EXPECT_GT(call.total, previous) << "cumulative";
    EXPECT_EQ(call.expected, static_cast<std::int64_t>(body.size()));
    previous = call.total;
  }
  // Callbacks come from a queue thread, not from the thread that resumed the task.
  EXPECT_NE(calls.front().thread, std::this_thread::get_id());
  EXPECT_EQ(previous, static_cast<std::int64_t>(body.size()));
  const auto& finish = calls[calls.size() - 2];
  // EXPECT_TRUE on == keeps a mismatch from printing two multi-megabyte strings.
  EXPECT_TRUE(finish.contents == body);
  ASSERT_TRUE(finish.response);
  EXPECT_EQ(finish.response->statusCode, 200);
  EXPECT_EQ(calls.back().error, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(finish.path)) << "deleted after the finish callback";
}

TEST_F(CurlURLSessionTest, ReportsAnUnknownLengthAsMinusOne) {
  server.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset < body.size())
            sink.write(body.data() + offset, std::min<std::size_t>(65536, body.size() - offset));
          else
            sink.done();
          return true;
        });
  });
  auto calls = download(server.url("/chunked"));
  ASSERT_THAT(kinds(calls), testing::ElementsAre("progress", "finish", "complete"));
  for (const auto& call : calls) {
    if (call.kind == "progress") {
      EXPECT_EQ(call.expected, -1);
    }
  }
  EXPECT_TRUE(calls[calls.size() - 2].contents == body);
}

TEST_F(CurlURLSessionTest, DeliversAnErrorStatusWithItsBodyAndFollowsRedirects) {
  server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.server.Get("/old", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.base + "/new");
  });
  server.server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("moved image", "application/octet-stream");
  });
  // A 404 is not a failure here: it is downloaded and finished like a success, with its status in
  // the response and its body in the file.
  auto missing = download(server.url("/missing"));
  ASSERT_THAT(kinds(missing), testing::ElementsAre("progress", "finish", "complete"));
  EXPECT_EQ(missing[missing.size() - 2].response->statusCode, 404);
  EXPECT_EQ(missing[missing.size() - 2].contents, "not here");

  // A fresh delegate is needed, because the old one's last call is already "complete" and
  // waitForCompletion would return its calls at once.
  delegate = std::make_shared<RecordingDelegate>();
  // The redirect from /old is followed to /new, and the finish reports the final 200 response, not
  // the redirect.
  auto moved = download(server.url("/old"));
  ASSERT_THAT(kinds(moved), testing::ElementsAre("progress", "finish", "complete"));
  EXPECT_EQ(moved[moved.size() - 2].response->statusCode, 200);
  EXPECT_EQ(moved[moved.size() - 2].contents, "moved image");
}

TEST_F(CurlURLSessionTest, ReadsFileURLsWithoutAnHTTPResponse) {
  TempDir folder;
  writeFile(folder / "local image.dmg", "local bytes");
  auto calls =
      download(platform::URL::fileURLWithPath(folder / "local image.dmg").absoluteString());
  ASSERT_THAT(kinds(calls), testing::ElementsAre("progress", "finish", "complete"));
  EXPECT_EQ(calls[calls.size() - 2].contents, "local bytes");
  // A file URL yields no HTTP response, so the finish carries none.
  EXPECT_EQ(calls[calls.size() - 2].response, std::nullopt);
}

TEST_F(CurlURLSessionTest, SchemesAreReadWithoutRegardToLetterCase) {
  serveImage("/ok.dmg");
  TempDir folder;
  writeFile(folder / "image.dmg", "local image");
  auto afterScheme = server.url("/ok.dmg").substr(std::string("http").size());
  const std::pair<std::string, std::string> loads[] = {
      {"HTTP" + afterScheme, "image"},
      {"Http" + afterScheme, "image"},
      {"FILE://" + (folder / "image.dmg"), "local image"},
  };
  for (const auto& [url, contents] : loads) {
    delegate = std::make_shared<RecordingDelegate>();
    auto calls = download(url);
    ASSERT_THAT(kinds(calls), testing::ElementsAre("progress", "finish", "complete")) << url;
    EXPECT_EQ(calls[calls.size() - 2].contents, contents) << url;
  }
}

TEST_F(CurlURLSessionTest, FailuresCompleteWithThePlatformsErrorsAndNoFile) {
  TempDir folder;
  serveImage("/ok.dmg");
  server.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    // A redirect to a file URL must not be followed from an http transfer; it fails as an
    // unsupported URL.
    res.set_redirect("file:///etc/hostname");
  });
  server.server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // The provider announces 100000 bytes but sends only 50000 before dropping the connection, so
    // the transfer ends short.
    res.set_content_provider(100000, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0)
                                 return false;  // closes the connection mid-body
                               std::string half(50000, 'x');
                               return sink.write(half.data(), half.size());
                             });
  });
  struct Case {
    std::string url;
    std::int64_t code;
    std::string description;
  };
  // ":PORT/ok.dmg" of the loopback server, which serves that file.
  const std::string onServer = server.url("/ok.dmg").substr(std::string("http://127.0.0.1").size());
  // Each case must end with the given code and description and never reach a finish, so no file is
  // handed over.
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/image.dmg", -1002, "unsupported URL"},
      // Other schemes that libcurl would read as a user name, a password and a host, guessing
      // http; they are refused before any look-up, so a host that does not resolve is not
      // looked up either.
      {"mailto:x@127.0.0.1" + onServer, -1002, "unsupported URL"},
      {"news:x@127.0.0.1" + onServer, -1002, "unsupported URL"},
      {"localhost" + onServer, -1002, "unsupported URL"},
      {"mailto:a@" + std::string(70, 'a') + ".test", -1002, "unsupported URL"},
      // Without its two slashes libcurl would read the text the same way.
      {"http:x@127.0.0.1" + onServer, -1002, "unsupported URL"},
      {"gopher://127.0.0.1/image.dmg", -1002, "unsupported URL"},
      {server.url("/to-file"), -1002, "unsupported URL"},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", -1004,
       "Could not connect to the server."},
      // A label longer than DNS allows: refused by the local resolver, no query is sent.
      {"http://" + std::string(70, 'a') + ".test/x", -1003,
       "A server with the specified hostname could not be found."},
      {server.url("/cut"), -1005, "The network connection was lost."},
      {"file:///nonexistent/image.dmg", -1100, "The requested URL was not found on this server."},
      {"file:///tmp/", -1101, "file is directory"},
      {platform::URL::fileURLWithPath(folder.path()).absoluteString(), -1101, "file is directory"},
  };
  for (const auto& c : cases) {
    delegate = std::make_shared<RecordingDelegate>();
    auto calls = download(c.url);
    // The list is checked for emptiness first, because calls.back() is read below.
    ASSERT_FALSE(calls.empty()) << c.url;
    EXPECT_THAT(kinds(calls), testing::Not(testing::Contains("finish"))) << c.url;
    EXPECT_EQ(calls.back().error, (Error{platform::NSURLErrorDomain, c.code, c.description}))
        << c.url;
  }
}

TEST_F(CurlURLSessionTest, RefusesAServerWhoseCertificateIsNotTrusted) {
  // A self-signed certificate for 127.0.0.1 that no authority vouches for.
  auto fixtures = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  // The key and certificate are read from the fixtures folder, two levels above this source file.
  httplib::SSLServer secure((fixtures / "loopback-cert.pem").c_str(),
                            (fixtures / "loopback-key.pem").c_str());
  ASSERT_TRUE(secure.is_valid());
  secure.Get("/image.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  // Binding before listening on another thread gives the port in advance; the loop then waits
  // until the server is running.
  int port = secure.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { secure.listen_after_bind(); });
  while (!secure.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto calls = download("https://127.0.0.1:" + std::to_string(port) + "/image.dmg");
  // The server is stopped and its thread joined only after the download has completed.
  secure.stop();
  serving.join();
  // The handshake fails before any body byte arrives, so no progress comes, only the completion.
  EXPECT_THAT(kinds(calls), testing::ElementsAre("complete"));
  EXPECT_EQ(calls.back().error, (Error{platform::NSURLErrorDomain, -1202,
                                       "The certificate for this server is invalid."}));
}

TEST_F(CurlURLSessionTest, AnIdleTransferTimesOut) {
  server.holdAfter("/stall", "some", 1000);
  // An idle limit of one second makes the stalled transfer time out well within the delegate's
  // 90-second wait.
  auto calls = download(server.url("/stall"), std::chrono::seconds(1));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().error,
            (Error{platform::NSURLErrorDomain, -1001, "The request timed out."}));
}

TEST_F(CurlURLSessionTest, CancelEndsTheTaskAsCancelled) {
  server.holdAfter("/stall", "some", 1000);
  // The session is built here rather than through download(), because the test must act between
  // resume and completion.
  auto session = standin::CurlURLSessionFactory().sessionWithDelegate(delegate);
  auto task = session->downloadTaskWithURL(*platform::URL::fromString(server.url("/stall")));
  task->resume();
  // Cancelling after the first progress puts the cancel in the middle of a running transfer.
  delegate->waitForFirstProgress();
  task->cancel();
  auto calls = delegate->waitForCompletion();
  // No finish is expected: a cancelled task hands over no file.
  EXPECT_THAT(kinds(calls), testing::ElementsAre("progress", "complete"));
  EXPECT_EQ(calls.back().error, (Error{platform::NSURLErrorDomain, -999, "cancelled"}));
}

TEST_F(CurlURLSessionTest, HoldsItsDelegateWeaklyAndCleansUpAfterAGoneDelegate) {
  TempDir temporaries;
  // TMPDIR points at an empty folder, so any file the session leaves behind shows up there.
  ScopedEnvironment pointed({{"TMPDIR", temporaries.path()}});
  server.holdAfter("/stall", "some", 8, "more");
  auto session = standin::CurlURLSessionFactory().sessionWithDelegate(delegate);
  auto task = session->downloadTaskWithURL(*platform::URL::fromString(server.url("/stall")));
  task->resume();
  delegate->waitForFirstProgress();
  std::weak_ptr<RecordingDelegate> watched = delegate;
  // This drops the test's only strong reference; the loop below allows up to 90 seconds for any
  // other holder to let go.
  delegate.reset();
  // A callback running right now may still hold it; the session itself must not.
  for (int i = 0; i < 9000 && !watched.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watched.expired());
  // After server.release() the transfer can end on its own, with no delegate left to take its
  // file.
  server.release();
  // The transfer ends by itself; its temporary file must go although nobody took it.
  for (int i = 0; i < 9000 && !std::filesystem::is_empty(temporaries.path()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::is_empty(temporaries.path()));
}

TEST_F(CurlURLSessionTest, AMissingTemporaryFolderFailsTheTransferAsOneThatCannotCreateItsFile) {
  serveImage("/image.dmg");
  TempDir home;
  writeFile(home / "a file", "x");
  // A folder that does not exist and a path that is a regular file both leave nowhere to create
  // the download file.
  for (const std::string& folder : {std::string("/nonexistent"), home / "a file"}) {
    ScopedEnvironment pointed({{"TMPDIR", folder}});
    delegate = std::make_shared<RecordingDelegate>();
    auto calls = download(server.url("/image.dmg"));
    // The session fails before any byte is reported, so only the completion comes.
    EXPECT_THAT(kinds(calls), testing::ElementsAre("complete")) << folder;
    EXPECT_EQ(calls.back().error, (Error{platform::NSURLErrorDomain, -3000, "cannot create file"}))
        << folder;
  }
}

TEST_F(CurlURLSessionTest, EndingTransfersCancelsThemSilentlyAndRemovesTheirFiles) {
  TempDir temporaries;
  ScopedEnvironment pointed({{"TMPDIR", temporaries.path()}});
  server.holdAfter("/stall", "some", 1000);
  // The factory is kept in a named variable because endTransfers() is called on it later.
  standin::CurlURLSessionFactory factory;
  auto session = factory.sessionWithDelegate(delegate);
  auto task = session->downloadTaskWithURL(*platform::URL::fromString(server.url("/stall")));
  task->resume();
  delegate->waitForFirstProgress();
  // A file in the temporary folder shows the transfer had started writing before it is ended.
  ASSERT_FALSE(std::filesystem::is_empty(temporaries.path()));

  factory.endTransfers();  // returns once the transfer's thread and callbacks are done
  EXPECT_TRUE(std::filesystem::is_empty(temporaries.path()));
  // A task made on the same session after endTransfers() is resumed too, and
  // waitUntilAllQueuesIdle gives any of its callbacks time to run before the check.
  auto later = session->downloadTaskWithURL(*platform::URL::fromString(server.url("/stall")));
  later->resume();
  standin::waitUntilAllQueuesIdle();
  // The single "progress" entry may stand for several calls, since kinds() collapses them; any
  // finish or complete would still show.
  EXPECT_THAT(kinds(delegate->calls()), testing::ElementsAre("progress"))
      << "neither the cancelled transfer nor a later one reports";
}

}  // namespace
