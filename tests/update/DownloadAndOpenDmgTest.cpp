/*
 * Tests the update module's downloadAndOpenDmg call. Each call starts a task on a fake URL
 * session, and the test then plays the session delegate's callbacks by hand and drains the main
 * queue. It then checks how the call was settled, what landed in a temporary Downloads folder and
 * what the recording application was asked to open. The cases cover file naming from the version,
 * refusing bad input or a second concurrent download, HTTP statuses, file manager failures,
 * transfer errors, stale callbacks, cancellation on destruction and callbacks arriving from
 * another queue.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/filemanager/LinuxFileManager.h"
#include "tests/update/UpdateTestSupport.h"

using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// The module with a fake URL session that the test drives, the real file manager on a
// temporary Downloads folder and an application that records what it opens.
class DownloadTest : public UpdateModuleTest {
 protected:
  // noteAtOpen records how many resolves the layer had seen when the application opened a file, so
  // a test can show the open came before the call resolved.
  DownloadTest() {
    std::filesystem::create_directory(downloads);
    application->noteAtOpen = [this] { return static_cast<int>(layer->of("resolve").size()); };
  }
  // Drains the main queue so work the module posted during the test runs before the fixture's
  // members are torn down.
  ~DownloadTest() override { standin::linuxMainQueue().drain(); }

  // Returns the task the call created, judged by whether the factory's task count grew; a refused
  // call therefore yields null.
  std::shared_ptr<FakeDownloadTask> start(int id, Value url, Value version = Value("1.0")) {
    auto before = factory->tasks().size();
    call(id, "downloadAndOpenDmg", {std::move(url), std::move(version)});
    auto tasks = factory->tasks();
    return tasks.size() > before ? tasks.back() : nullptr;
  }

  // The factory keeps only a weak reference to the module, so this is null once the module is
  // destroyed.
  std::shared_ptr<platform::URLSessionDownloadDelegate> delegate() const {
    return factory->delegate().lock();
  }

  // A temporary file as the session would hand it over.
  platform::URL downloaded(const std::string& contents) {
    // Each call writes a new numbered file, so earlier temporary files stay intact for later
    // checks.
    auto path = folder / ("incoming-" + std::to_string(++incoming));
    writeFile(path, contents);
    return platform::URL::fileURLWithPath(path);
  }

  // The platform's order for a finished transfer: the file, then completion without error.
  void finish(FakeDownloadTask& task, const std::string& contents) {
    delegate()->didFinishDownloadingToURL(task, downloaded(contents));
    delegate()->didCompleteWithError(task, std::nullopt);
    // Drained so any work the module queued for the main queue has run before the test checks
    // results.
    standin::linuxMainQueue().drain();
  }

  // Names only, in the directory's own unspecified order; tests use it only to check for
  // emptiness.
  std::vector<std::string> downloadsContents() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(downloads))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // Declared before the installs, so the Downloads path exists when the file manager is built.
  // Members are destroyed in reverse, so the earlier roles are restored before the folder is
  // removed.
  TempDir folder;
  std::string downloads = folder / "Downloads";
  std::shared_ptr<FakeURLSessionFactory> factory = std::make_shared<FakeURLSessionFactory>();
  ScopedInstall<platform::URLSessionFactory> installSessions{factory};
  std::shared_ptr<RecordingApplication> application = std::make_shared<RecordingApplication>();
  ScopedInstall<platform::Application> installApplication{application};
  // The lookup answers XDG_DOWNLOAD_DIR with this fixture's folder and treats every other name as
  // unset, so no variable from the real environment is seen through it.
  ScopedInstall<platform::FileManager> installFiles{std::make_shared<standin::LinuxFileManager>(
      [dir = downloads](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DOWNLOAD_DIR")
          return dir;
        return std::nullopt;
      })};
  // Counter for downloaded(), giving each temporary file a unique name within the test.
  int incoming = 0;
};

TEST_F(DownloadTest, NamesTheFileFromTheVersionReducedToSafeCharacters) {
  struct Case {
    Value version;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {Value(), "Tessavore-macos-update.dmg"},
      {Value(""), "Tessavore-macos-update.dmg"},
      {Value("Ελληνικά γράμματα"), "Tessavore-macos-update.dmg"},
      {Value("1.4.2"), "Tessavore-macos-1.4.2.dmg"},
      {Value("2.0 beta/3"), "Tessavore-macos-2.0beta3.dmg"},
      {Value(".."), "Tessavore-macos-...dmg"},
      {Value("v_1-2"), "Tessavore-macos-v_1-2.dmg"},
      {Value("caf\xC3\xA9"), "Tessavore-macos-caf.dmg"},    // precomposed é: dropped
      {Value("cafe\xCC\x81"), "Tessavore-macos-cafe.dmg"},  // e + combining acute: e kept
      {Value("../../etc/x"), "Tessavore-macos-....etcx.dmg"},
  };
  int id = 0;
  // Each row uses a new call id and its own contents. Rows that map to the same file name
  // therefore also show that the earlier file is replaced.
  for (const auto& c : cases) {
    auto task = start(++id, Value("https://example.invalid/app.dmg"), c.version);
    ASSERT_NE(task, nullptr);
    finish(*task, "image " + std::to_string(id));
    auto settles = settlesOf(id);
    ASSERT_EQ(settles.size(), 1u);
    // Prints the rejection code on failure, to show why the call did not resolve.
    ASSERT_EQ(settles[0].kind, "resolve") << settles[0].code.value_or("");
    auto path = downloads + "/" + c.fileName;
    // The resolved value names the file both as a path and as a file URL string.
    EXPECT_EQ(settles[0].value,
              Value(Dictionary{{"path", path},
                               {"uri", platform::URL::fileURLWithPath(path).absoluteString()}}));
    EXPECT_EQ(readFile(path), "image " + std::to_string(id));
  }
}

// Every malformed URL is refused with E_BAD_URL and no error object, before any session exists.
TEST_F(DownloadTest, RequestTestsRejectBeforeAnythingStarts) {
  struct Case {
    Value url;
    std::string code;
  };
  const std::vector<Case> bad = {
      {Value(), "E_BAD_URL"},
      {Value(""), "E_BAD_URL"},
      {Value(" "), "E_BAD_URL"},
      {Value("downloads/x.dmg"), "E_BAD_URL"},
      {Value("http://exa mple.com/x.dmg"), "E_BAD_URL"},
  };
  int id = 0;
  for (const auto& c : bad) {
    EXPECT_EQ(start(++id, c.url), nullptr);
    auto settles = settlesOf(id);
    ASSERT_EQ(settles.size(), 1u);
    EXPECT_EQ(settles[0].code, c.code);
    EXPECT_EQ(settles[0].message, "Invalid DMG URL");
    EXPECT_EQ(settles[0].error, std::nullopt);
  }
  EXPECT_EQ(factory->sessionCount(), 0u) << "a refused call creates no session";

  // Any scheme passes; while it runs, a bad URL is still reported as such.
  auto running = start(100, Value("custom-scheme:opaque"));
  ASSERT_NE(running, nullptr);
  // resumed shows the module started the task right after creating it.
  EXPECT_TRUE(running->resumed);
  // Validation comes before the busy check: while a download runs, bad URLs still get E_BAD_URL
  // rather than E_BUSY.
  for (const auto& c : bad) {
    EXPECT_EQ(start(++id, c.url), nullptr);
    EXPECT_EQ(settlesOf(id).at(0).code, "E_BAD_URL");
  }
  // A valid URL while another download runs is refused as busy and leaves the running task alone.
  EXPECT_EQ(start(101, Value("https://example.invalid/other.dmg")), nullptr);
  auto busy = settlesOf(101);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].code, "E_BUSY");
  EXPECT_EQ(busy[0].message, "An update download is already in progress");

  // The running download still resolves after all the refusals, and nothing reached the layer as a
  // fault.
  finish(*running, "first");
  ASSERT_EQ(settlesOf(100).size(), 1u);
  EXPECT_EQ(settlesOf(100)[0].kind, "resolve");
  EXPECT_TRUE(layer->of("fault").empty());
}

TEST_F(DownloadTest, WithoutADownloadsFolderRejectsAndCreatesNoSession) {
  // Replaces the fixture's file manager for this test only. With every variable unset, it has no
  // Downloads folder to offer.
  ScopedInstall<platform::FileManager> noHome(std::make_shared<standin::LinuxFileManager>(
      [](const char*) -> std::optional<std::string> { return std::nullopt; }));
  EXPECT_EQ(start(1, Value("https://example.invalid/x.dmg")), nullptr);
  auto settles = settlesOf(1);
  ASSERT_EQ(settles.size(), 1u);
  EXPECT_EQ(settles[0].code, "E_DOWNLOADS");
  EXPECT_EQ(settles[0].message, "Downloads folder is unavailable");
  EXPECT_EQ(factory->sessionCount(), 0u);
}

// The second download starts only after the first has finished, and the session count stays at
// one, so the module reuses its session.
TEST_F(DownloadTest, OneSessionServesEveryDownload) {
  auto first = start(1, Value("https://example.invalid/1.dmg"));
  finish(*first, "1");
  auto second = start(2, Value("https://example.invalid/2.dmg"));
  ASSERT_NE(second, nullptr);
  finish(*second, "2");
  EXPECT_EQ(factory->sessionCount(), 1u);
  // The new task carries the second URL, not the first.
  EXPECT_EQ(second->url.absoluteString(), "https://example.invalid/2.dmg");
  EXPECT_EQ(settlesOf(2).at(0).kind, "resolve");
}

// No response at all counts as success, as does any status from 200 through 299; 199 and 300 are
// the edges on either side.
TEST_F(DownloadTest, AcceptsOnlySuccessfulHTTPStatusesAndLeavesFailedBodiesAlone) {
  struct Case {
    std::optional<std::int64_t> status;
    std::optional<std::string> rejection;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {200, std::nullopt},
      {299, std::nullopt},
      {199, "Download failed with HTTP 199"},
      {300, "Download failed with HTTP 300"},
      {404, "Download failed with HTTP 404"},
      {500, "Download failed with HTTP 500"},
  };
  int id = 0;
  for (const auto& c : cases) {
    // Each row starts from an empty Downloads folder, so the emptiness check concerns only this
    // row.
    std::filesystem::remove_all(downloads);
    std::filesystem::create_directory(downloads);
    auto opensBefore = application->opened().size();
    auto task = start(++id, Value("https://example.invalid/x.dmg"));
    // Without setResponse the task has no HTTP response, which is what the first row exercises.
    if (c.status)
      task->setResponse(platform::HTTPURLResponse{*c.status});
    auto temporary = downloaded("body");
    delegate()->didFinishDownloadingToURL(*task, temporary);
    delegate()->didCompleteWithError(*task, std::nullopt);
    standin::linuxMainQueue().drain();
    auto settles = settlesOf(id);
    ASSERT_EQ(settles.size(), 1u);
    if (!c.rejection) {
      EXPECT_EQ(settles[0].kind, "resolve");
      continue;
    }
    EXPECT_EQ(settles[0].code, "E_HTTP");
    EXPECT_EQ(settles[0].message, c.rejection);
    EXPECT_EQ(settles[0].error, std::nullopt);
    // A rejection writes nothing to Downloads, leaves the temporary file as it was and opens
    // nothing.
    EXPECT_TRUE(downloadsContents().empty());
    EXPECT_EQ(readFile(temporary.path()), "body") << "the temporary file is not touched";
    EXPECT_EQ(application->opened().size(), opensBefore);
  }
}

// An existing folder at the target name, even one with contents, is replaced by the downloaded
// file.
TEST_F(DownloadTest, ReplacesAnEarlierItemThenOpensBeforeResolving) {
  auto target = downloads + "/Tessavore-macos-3.0.dmg";
  std::filesystem::create_directory(target);  // even a folder of that name goes
  writeFile(target + "/inside", "old");
  auto task = start(1, Value("https://example.invalid/x.dmg"), Value("3.0"));
  finish(*task, "new image");
  ASSERT_EQ(settlesOf(1).at(0).kind, "resolve");
  EXPECT_EQ(readFile(target), "new image");
  auto uri = platform::URL::fileURLWithPath(target).absoluteString();
  // The pair's second value comes from noteAtOpen, which the fixture set to count the resolves
  // seen so far.
  EXPECT_THAT(application->openedWithNotes(), testing::ElementsAre(std::pair(uri, 0)))
      << "opened once, before the call was resolved";
}

// The rows trace the write sequence. An existing target is removed first, and a failed removal
// rejects without trying to move. A failed move falls back to a copy, and only a failing copy
// rejects. The rejection carries the failing operation's error and uses its localized description
// as the message.
TEST_F(DownloadTest, ReportsFileManagerFailuresAsWriteErrors) {
  const Error removeError{"NSCocoaErrorDomain", 513, "Could not remove"};
  const Error moveError{"NSCocoaErrorDomain", 512, "Could not move"};
  const Error copyError{"NSCocoaErrorDomain", 640, "Could not copy"};
  struct Case {
    bool exists = false;
    std::optional<Error> remove{}, move{}, copy{};  // what each operation fails with
    std::vector<std::string> calls{};               // "T" stands for the temporary file
    std::optional<Error> rejection{};
  };
  // The fake reports /dl as its Downloads folder, so every row's target is this path.
  const std::string d = "/dl/Tessavore-macos-1.0.dmg";
  const std::vector<Case> cases = {
      {.exists = true,
       .remove = removeError,
       .calls = {"exists " + d, "remove " + d},
       .rejection = removeError},
      {.exists = true, .calls = {"exists " + d, "remove " + d, "move T " + d}},
      {.exists = false, .move = moveError, .calls = {"exists " + d, "move T " + d, "copy T " + d}},
      {.exists = false,
       .move = moveError,
       .copy = copyError,
       .calls = {"exists " + d, "move T " + d, "copy T " + d},
       .rejection = copyError},
  };
  int id = 0;
  for (const auto& c : cases) {
    // Each row gets a fresh fake installed only for that iteration, so calls from earlier rows
    // never mix in.
    auto files = std::make_shared<FakeFileManager>();
    files->downloads = {platform::URL::fileURLWithPath("/dl")};
    files->exists = c.exists;
    files->removeFails = c.remove;
    files->moveFails = c.move;
    files->copyFails = c.copy;
    ScopedInstall<platform::FileManager> install(files);
    auto task = start(++id, Value("https://example.invalid/x.dmg"));
    auto temporary = downloaded("x");
    delegate()->didFinishDownloadingToURL(*task, temporary);
    // No completion callback is sent, so the result in each row follows from the finish callback
    // alone.
    standin::linuxMainQueue().drain();
    auto calls = files->calls();
    // The temporary path differs per row, so it is replaced by 'T' before comparing with the
    // table.
    for (auto& call : calls) {
      auto at = call.find(temporary.path());
      if (at != std::string::npos)
        call.replace(at, temporary.path().size(), "T");
    }
    EXPECT_EQ(calls, c.calls) << "row " << id;
    auto settles = settlesOf(id);
    ASSERT_EQ(settles.size(), 1u);
    if (c.rejection) {
      EXPECT_EQ(settles[0].code, "E_WRITE");
      EXPECT_EQ(settles[0].message, c.rejection->localizedDescription);
      EXPECT_EQ(settles[0].error, c.rejection);
    } else {
      EXPECT_EQ(settles[0].kind, "resolve");
    }
  }
}

// Only the URL error domain with code -999 counts as a cancellation. The same code in another
// domain is an ordinary failure and uses the error's own description. A completion with neither an
// error nor a file also rejects.
TEST_F(DownloadTest, AFailedTransferRejectsWithItsErrorAndLeavesTheModuleIdle) {
  struct Case {
    std::optional<Error> error;
    std::string code;
    std::string message;
  };
  const Error cancelled{platform::NSURLErrorDomain, -999, "cancelled"};
  const Error lost{platform::NSURLErrorDomain, -1005, "The network connection was lost."};
  const Error otherDomain{"SomeDomain", -999, "not a load"};
  const std::vector<Case> cases = {
      {cancelled, "E_CANCELLED", "Download cancelled"},
      {lost, "E_DOWNLOAD", "The network connection was lost."},
      {otherDomain, "E_DOWNLOAD", "not a load"},
      {std::nullopt, "E_DOWNLOAD", "Download ended without a file"},
  };
  int id = 0;
  for (const auto& c : cases) {
    auto task = start(++id, Value("https://example.invalid/x.dmg"));
    ASSERT_NE(task, nullptr) << "the module is idle again after each failure";
    delegate()->didCompleteWithError(*task, c.error);
    delegate()->didCompleteWithError(*task, c.error);  // a repeat finds nothing pending
    auto settles = settlesOf(id);
    ASSERT_EQ(settles.size(), 1u);
    EXPECT_EQ(settles[0].code, c.code);
    EXPECT_EQ(settles[0].message, c.message);
    // The error object is passed through as given, including nullopt for the row with no file.
    EXPECT_EQ(settles[0].error, c.error);
  }
  EXPECT_TRUE(layer->of("fault").empty());
}

// Progress, a file and an error from the first, already finished task are ignored while the second
// runs. None of them settles call 2 or sends progress, even with a progress listener present.
TEST_F(DownloadTest, CallbacksOfAnEarlierTaskNeverTouchTheRunningOne) {
  auto first = start(1, Value("https://example.invalid/1.dmg"), Value("1"));
  finish(*first, "one");
  // The listener is added before the second start, so any stale progress report would show up as
  // an event.
  call(9, "addListener", {Value("TVAppUpdateProgress")});
  auto second = start(2, Value("https://example.invalid/2.dmg"), Value("2"));
  delegate()->didWriteData(*first, 1, 1, 1);
  delegate()->didFinishDownloadingToURL(*first, downloaded("stale"));
  delegate()->didCompleteWithError(*first, Error{platform::NSURLErrorDomain, -1005, "lost"});
  standin::linuxMainQueue().drain();
  EXPECT_TRUE(settlesOf(2).empty());
  EXPECT_EQ(eventCount("TVAppUpdateProgress"), 0u);

  // The second task's own progress does produce an event, which shows the listener works.
  delegate()->didWriteData(*second, 3, 3, 3);
  finish(*second, "two");
  EXPECT_EQ(eventCount("TVAppUpdateProgress"), 1u);
  ASSERT_EQ(settlesOf(2).size(), 1u);
  // The second download lands under the name built from version '2'.
  EXPECT_EQ(readFile(downloads + "/Tessavore-macos-2.dmg"), "two");
}

// Resetting the runtime destroys the module. That cancels the task and rejects call 1 with the
// same code and message a -999 transfer error gets.
TEST_F(DownloadTest, DestroyingTheModuleCancelsThePendingDownloadAndSettlesItsCall) {
  auto task = start(1, Value("https://example.invalid/x.dmg"));
  runtime.reset();
  EXPECT_TRUE(task->cancelled);
  auto settles = settlesOf(1);
  ASSERT_EQ(settles.size(), 1u);
  EXPECT_EQ(settles[0].code, "E_CANCELLED");
  EXPECT_EQ(settles[0].message, "Download cancelled");
  EXPECT_TRUE(factory->delegate().expired()) << "the session held the module weakly";
}

// Each round sends fifty progress reports and then the finish callbacks on a separate serial
// queue. Meanwhile the main thread adds a listener, starts a second download and removes the
// listener. The second call is either refused as busy or accepted after the first finishes, in
// which case its task is ended before the next round.
TEST_F(DownloadTest, CallbacksOnTheSessionQueueRaceNothingOnTheMethodQueue) {
  auto sessionQueue = platform::makeSerialQueue("session");
  for (int round = 0; round < 20; ++round) {
    // Ids are spaced by ten, so a round's four calls never reuse an id.
    int id = round * 10;
    auto task = start(id + 1, Value("https://example.invalid/x.dmg"), Value("r"));
    ASSERT_NE(task, nullptr);
    auto contents = downloaded("round " + std::to_string(round));
    auto module = delegate();
    for (int i = 1; i <= 50; ++i)
      sessionQueue->async([=] { module->didWriteData(*task, 1, i, 50); });
    sessionQueue->async([=] {
      module->didFinishDownloadingToURL(*task, contents);
      module->didCompleteWithError(*task, std::nullopt);
    });
    call(id + 2, "addListener", {Value("TVAppUpdateProgress")});
    call(id + 3, "downloadAndOpenDmg", {Value("https://example.invalid/y.dmg"), Value("r")});
    // Value(1.0) removes one listener, the one added two calls earlier.
    call(id + 4, "removeListeners", {Value(1.0)});
    // An empty synchronous task returns only after every earlier task on this serial queue has
    // run.
    sessionQueue->sync([] {});
    standin::linuxMainQueue().drain();
    ASSERT_EQ(settlesOf(id + 1).size(), 1u);
    if (auto late = factory->tasks().back(); late != task) {
      // The second call got in after the first finished: end it before the next round.
      delegate()->didCompleteWithError(*late, Error{platform::NSURLErrorDomain, -999, "x"});
    }
    // Either way, the second call is settled exactly once: refused as busy, or rejected by the
    // error sent to its task.
    EXPECT_EQ(settlesOf(id + 3).size(), 1u);
  }
  EXPECT_TRUE(layer->of("fault").empty());
}

}  // namespace
