/*
 * End-to-end checks of the TVAppUpdate module's download of a disk image. The host fetches a URL
 * from a loopback server into a file in the temporary folder, places it in the Downloads folder
 * under a name built from the version, hands it to the opener and resolves the call; it reports
 * progress only while a listener is added. The fixture points HOME and the XDG folders at a
 * temporary home before the host starts and records every settled call's lines in seen. At
 * teardown it finishes the host and fails on any error line. Other tests cover rejections, a
 * second download while one runs, and the host ending cleanly mid-download.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "HostProcess.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

using nlohmann::json;

namespace {

// The URL and version go into the JSON as given, so tests can pass null or a non-string.
json download(int id, json url, json version) {
  return {{"op", "call"},
          {"id", id},
          {"module", "TVAppUpdate"},
          {"method", "downloadAndOpenDmg"},
          {"args", {url, version}}};
}

json listenerCall(int id, const std::string& method, json argument) {
  return {{"op", "call"},
          {"id", id},
          {"module", "TVAppUpdate"},
          {"method", method},
          {"args", {argument}}};
}

// The lines up to and including the one that settles call `id`.
std::vector<json> untilSettled(HostProcess& host, int id) {
  std::vector<json> lines;
  while (auto line = host.next()) {
    lines.push_back(*line);
    // Lines of other calls and progress lines before the settling one are kept, in order.
    if (((*line)["event"] == "resolve" || (*line)["event"] == "reject") && (*line)["id"] == id)
      return lines;
  }
  // If the output ends first the test fails, but what was read is still returned.
  ADD_FAILURE() << "call " << id << " never settled";
  return lines;
}

// The line of call `id` rejected with `code` and `message`.
json rejection(int id, const std::string& code, const std::string& message, json error = nullptr) {
  // error is null unless the caller passes the expected error object.
  return {{"event", "reject"}, {"id", id}, {"code", code}, {"message", message}, {"error", error}};
}

// Keeps only the progress events that a listener receives, in order.
std::vector<json> progressOf(const std::vector<json>& lines) {
  std::vector<json> found;
  for (const auto& line : lines)
    if (line["event"] == "script" && line["name"] == "TVAppUpdateProgress")
      found.push_back(line);
  return found;
}

// The host with HOME and the Downloads folder in a temporary folder, and a loopback server.
class UpdateEndToEnd : public ::testing::Test {
 protected:
  // The Downloads folder exists before any host is started.
  UpdateEndToEnd() { std::filesystem::create_directory(downloads); }
  // host must be non-null here, which is why tests that reset it start a new one before they end.
  ~UpdateEndToEnd() override {
    // Every call settled exactly once: the console reports a second settle as an error.
    for (const auto& line : host->finish())
      EXPECT_NE(line["event"], "error") << line.dump();
    for (const auto& line : seen)
      EXPECT_NE(line["event"], "error") << line.dump();
  }

  std::vector<json> settle(int id) {
    auto lines = untilSettled(*host, id);
    // Kept so the destructor also checks the lines that settle has already consumed.
    seen.insert(seen.end(), lines.begin(), lines.end());
    return lines;
  }

  // Replaces the host with one whose temporary folder and standard error are the given ones, and
  // starts a download there that the server holds after its first bytes; answers once those are
  // in the temporary file.
  void startHeldDownload(const std::string& temporaries, const std::string& errorFile) {
    server.holdAfter("/held.dmg", "the first bytes", 1000);
    // The spawn copies the environment as it is during construction, so the TMPDIR setting needs
    // to last only that long.
    ScopedEnvironment pointed({{"TMPDIR", std::optional(temporaries)}});
    host = std::make_unique<HostProcess>(std::vector<std::string>{}, std::vector<std::string>{},
                                         errorFile);
    host->send(listenerCall(1, "addListener", "TVAppUpdateProgress"));
    host->send(download(2, server.url("/held.dmg"), "1"));
    host->waitFor("script");  // progress: the bytes are written
  }

  std::string placed(const std::string& version) const {
    // For example, version 1.4.2 gives Downloads/Tessavore-macos-1.4.2.dmg.
    return downloads + "/Tessavore-macos-" + version + ".dmg";
  }

  TempDir home;
  std::string downloads = home / "Downloads";
  // Declared before host, so these settings are in place when the default host spawns.
  ScopedEnvironment environment{{{"HOME", home.path()},
                                 {"XDG_DOWNLOAD_DIR", downloads},
                                 {"XDG_CONFIG_HOME", home / ".config"}}};
  std::unique_ptr<HostProcess> host = std::make_unique<HostProcess>();
  LoopbackServer server;
  std::vector<json> seen;
};

// i * 31 alone repeats every 256 bytes. i >> 9 adds one per 512-byte block, so neighbouring blocks
// differ and a shifted or repeated block shows.
std::string patterned(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 31 + (i >> 9));
  return bytes;
}

TEST_F(UpdateEndToEnd, AnswersTheInstalledVersionOfTheAssembledBundle) {
  host->send(
      {{"op", "call"}, {"id", 1}, {"module", "TVAppUpdate"}, {"method", "getInstalledVersion"}});
  // The expected values are the SHORT_VERSION_TEXT and BUILD_NUMBER macros the test is compiled
  // with.
  EXPECT_EQ(settle(1).back(),
            json({{"event", "resolve"},
                  {"id", 1},
                  {"value", {{"version", SHORT_VERSION_TEXT}, {"build", BUILD_NUMBER}}}}));
}

TEST_F(UpdateEndToEnd, PlacesOpensAndResolvesWithProgressOnlyWhileListening) {
  // Shared with the handlers, which the server may still hold after the test body.
  auto firstBody = std::make_shared<const std::string>(patterned(2 * 1024 * 1024 + 3, 'a'));
  auto secondBody = std::make_shared<const std::string>(patterned(1024 * 1024, 'b'));
  const std::string& first = *firstBody;
  const std::string& second = *secondBody;
  server.server.Get("/first.dmg", [firstBody](const httplib::Request&, httplib::Response& res) {
    res.set_content(*firstBody, "application/octet-stream");
  });
  server.server.Get("/second.dmg", [secondBody](const httplib::Request&, httplib::Response& res) {
    res.set_content(*secondBody, "application/octet-stream");
  });

  // Call 1 adds the listener before the download starts, so this download reports progress.
  host->send(listenerCall(1, "addListener", "TVAppUpdateProgress"));
  host->send(download(2, server.url("/first.dmg"), "1.4.2"));
  auto lines = settle(2);
  auto progress = progressOf(lines);
  ASSERT_FALSE(progress.empty());
  for (const auto& event : progress) {
    EXPECT_EQ(event["module"], "TVAppUpdate");
    // Every progress event carries the full size as totalBytes.
    EXPECT_EQ(event["body"]["totalBytes"], first.size());
  }
  EXPECT_EQ(progress.back()["body"]["bytesWritten"], first.size());
  auto path = placed("1.4.2");
  auto uri = "file://" + path;
  ASSERT_GE(lines.size(), 2u);
  // The open line comes right before the resolve, with the same file URL that the resolve answers.
  EXPECT_EQ(lines[lines.size() - 2], json({{"event", "open"}, {"url", uri}}));
  EXPECT_EQ(lines.back(),
            json({{"event", "resolve"}, {"id", 2}, {"value", {{"path", path}, {"uri", uri}}}}));
  // EXPECT_TRUE is used rather than EXPECT_EQ, so a mismatch does not print megabytes of bytes.
  EXPECT_TRUE(readFile(path) == first);

  // Without a listener: no progress; the same name replaces the earlier file.
  host->send(listenerCall(3, "removeListeners", 1));
  // The same version gives the same file name, so the second image replaces the first.
  host->send(download(4, server.url("/second.dmg"), "1.4.2"));
  lines = settle(4);
  EXPECT_TRUE(progressOf(lines).empty());
  EXPECT_EQ(lines.back()["event"], "resolve");
  EXPECT_TRUE(readFile(path) == second);
  EXPECT_THAT(std::vector<std::string>{std::filesystem::directory_iterator(downloads)->path()},
              testing::ElementsAre(path));
}

TEST_F(UpdateEndToEnd, RefusesASecondDownloadWhileTheFirstRunsWhichStillSettles) {
  server.holdAfter("/slow.dmg", "first half, ", 23, "second half");
  host->send(download(1, server.url("/slow.dmg"), "2.0 beta/3"));
  // sync makes sure call 1 has been taken before call 2 is sent.
  host->sync();
  host->send(download(2, server.url("/slow.dmg"), "9"));
  auto busy = settle(2).back();
  EXPECT_EQ(busy, rejection(2, "E_BUSY", "An update download is already in progress"));
  // Bad URLs are still reported as such while busy.
  const std::vector<json> badURLs = {nullptr, "", " ", "downloads/x.dmg"};
  int id = 10;
  for (const auto& url : badURLs) {
    host->send(download(++id, url, "1"));
    auto rejection = settle(id).back();
    EXPECT_EQ(rejection["code"], "E_BAD_URL") << url;
    EXPECT_EQ(rejection["message"], "Invalid DMG URL");
  }
  server.release();
  auto lines = settle(1);
  EXPECT_EQ(lines.back()["event"], "resolve");
  // Spaces and slashes are dropped from the version in the name, so "2.0 beta/3" gives 2.0beta3.
  EXPECT_EQ(readFile(placed("2.0beta3")), "first half, second half");
}

TEST_F(UpdateEndToEnd, RejectsFailedTransfersAndPlacesNothing) {
  server.server.Get("/missing.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such image", "text/plain");
  });
  server.server.Get("/broken.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("server error", "text/plain");
  });
  server.server.Get("/image.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  server.holdAfter("/cut.dmg", "a beginning", 1000);
  server.release();  // the cut comes at once
  // An image the server would serve, named by a URL of a scheme that is not loaded.
  auto mailto = "mailto:x@" + server.url("/image.dmg").substr(std::string("http://").size());
  struct Case {
    json url;
    std::string code;
    std::optional<std::string> message;
    std::optional<int> errorCode;
  };
  const std::vector<Case> cases = {
      {server.url("/missing.dmg"), "E_HTTP", "Download failed with HTTP 404", std::nullopt},
      {server.url("/broken.dmg"), "E_HTTP", "Download failed with HTTP 500", std::nullopt},
      {server.url("/cut.dmg"), "E_DOWNLOAD", "The network connection was lost.", -1005},
      {"ftp://127.0.0.1/image.dmg", "E_DOWNLOAD", "unsupported URL", -1002},
      {mailto, "E_DOWNLOAD", "unsupported URL", -1002},
      {"file://" + home.path() + "/", "E_DOWNLOAD", "file is directory", -1101},
      {nullptr, "E_BAD_URL", "Invalid DMG URL", std::nullopt},
      {"", "E_BAD_URL", "Invalid DMG URL", std::nullopt},
      {" ", "E_BAD_URL", "Invalid DMG URL", std::nullopt},
      {"images/new.dmg", "E_BAD_URL", "Invalid DMG URL", std::nullopt},
  };
  int id = 0;
  for (const auto& c : cases) {
    host->send(download(++id, c.url, "5"));
    auto rejection = settle(id).back();
    EXPECT_EQ(rejection["event"], "reject") << c.url;
    EXPECT_EQ(rejection["code"], c.code) << c.url;
    EXPECT_EQ(rejection["message"], c.message) << c.url;
    // Transfer failures carry an NSURLErrorDomain error with the same message; bad URLs and HTTP
    // status failures carry null.
    if (c.errorCode) {
      EXPECT_EQ(
          rejection["error"],
          json({{"domain", "NSURLErrorDomain"}, {"code", *c.errorCode}, {"message", *c.message}}));
    } else {
      EXPECT_EQ(rejection["error"], nullptr);
    }
  }
  // No case leaves anything in Downloads.
  EXPECT_TRUE(std::filesystem::is_empty(downloads));
}

TEST_F(UpdateEndToEnd, ADownloadsFolderThatIsAFileGivesAWriteError) {
  writeFile(home / "not a folder", "x");
  // The earlier host is ended, and the new one is spawned only after the setting, so it sees it.
  host.reset();
  ScopedEnvironment pointed({{"XDG_DOWNLOAD_DIR", home / "not a folder"}});
  host = std::make_unique<HostProcess>();
  server.server.Get("/image.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  host->send(download(1, server.url("/image.dmg"), "1"));
  auto rejection = settle(1).back();
  EXPECT_EQ(rejection["code"], "E_WRITE");
  EXPECT_EQ(rejection["error"]["domain"], "NSCocoaErrorDomain");
  EXPECT_EQ(rejection["message"], rejection["error"]["message"]);
  // The message names the path that is not a folder.
  EXPECT_THAT(rejection["message"].get<std::string>(), testing::HasSubstr("not a folder"));
}

// A relative HOME names no folder: it would be read from wherever a path is looked up.
TEST_F(UpdateEndToEnd, WithoutAnAbsoluteHomeOrADownloadsSettingTheFolderIsUnavailable) {
  // Both an unset and a relative HOME are tried, with the XDG settings removed.
  for (const std::optional<std::string>& homeSetting :
       {std::optional<std::string>(), {"relhome"}}) {
    host.reset();
    ScopedEnvironment bare({{"HOME", homeSetting},
                            {"XDG_DOWNLOAD_DIR", std::nullopt},
                            {"XDG_CONFIG_HOME", std::nullopt}});
    host = std::make_unique<HostProcess>();
    // No handler serves /image.dmg in this test; the rejection expected is the Downloads one.
    host->send(download(1, server.url("/image.dmg"), "1"));
    EXPECT_EQ(settle(1).back(), rejection(1, "E_DOWNLOADS", "Downloads folder is unavailable"))
        << homeSetting.value_or("no HOME");
  }
}

TEST_F(UpdateEndToEnd, WithoutAUsableTemporaryFolderTheDownloadFailsAsOneThatCannotCreateItsFile) {
  server.server.Get("/image.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  host.reset();
  ScopedEnvironment missing({{"TMPDIR", std::string("/nonexistent")}});
  host = std::make_unique<HostProcess>();
  host->send(download(1, server.url("/image.dmg"), "1"));
  // The failure is reported like a transfer error with its own error object. Nothing is placed,
  // and the host still exits with 0.
  EXPECT_EQ(settle(1).back(), rejection(1, "E_DOWNLOAD", "cannot create file",
                                        {{"domain", "NSURLErrorDomain"},
                                         {"code", -3000},
                                         {"message", "cannot create file"}}));
  EXPECT_TRUE(std::filesystem::is_empty(downloads));
  EXPECT_EQ(host->exitStatus(), 0);
}

// Where to make a temporary folder: on another file system than the Downloads folder where
// there is one, so that placing the image falls back to a copy.
std::filesystem::path temporaryParent(bool elsewhere) {
  // /dev/shm is used only when asked for and present; otherwise the usual temporary folder is
  // used.
  return elsewhere && std::filesystem::is_directory("/dev/shm")
             ? std::filesystem::path("/dev/shm")
             : std::filesystem::temp_directory_path();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(UpdateEndToEnd, ExitingWhileADownloadRunsEndsCleanlyAndLeavesNothingBehind) {
  auto slow = std::make_shared<const std::string>(patterned(4 * 1024 * 1024, 's'));
  auto small = std::make_shared<const std::string>(patterned(64 * 1024, 'm'));
  auto large = std::make_shared<const std::string>(patterned(24 * 1024 * 1024, 'l'));
  server.server.Get("/slow.dmg", [slow](const httplib::Request&, httplib::Response& res) {
    // Each call sends at most 64 KiB after a 2 ms pause, so the 4 MiB image takes at least 64
    // pauses, about 128 ms. That is longer than the largest delay of 30 ms.
    res.set_content_provider(slow->size(), "application/octet-stream",
                             [slow](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                               return sink.write(
                                   slow->data() + offset,
                                   std::min<std::size_t>(64 * 1024, slow->size() - offset));
                             });
  });
  server.server.Get("/small.dmg", [small](const httplib::Request&, httplib::Response& res) {
    res.set_content(*small, "application/octet-stream");
  });
  server.server.Get("/large.dmg", [large](const httplib::Request&, httplib::Response& res) {
    res.set_content(*large, "application/octet-stream");
  });
  const std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> images = {
      {"/slow.dmg", slow}, {"/small.dmg", small}, {"/large.dmg", large}};
  enum class Exit { quit, endOfInput, interrupt, terminate };
  const char* rounds = std::getenv("TESSAVORE_EXIT_ROUNDS");  // raise it to soak by hand
  // The default of 32 rounds gives each way of ending eight rounds.
  int count = rounds ? std::atoi(rounds) : 32;
  std::mt19937 random(std::random_device{}());
  // No fixture host runs during the rounds; one is started again at the end for the destructor.
  host.reset();
  for (int round = 0; round < count; ++round) {
    // round % 4 cycles through the four ways of ending in the order they are declared.
    auto exit = static_cast<Exit>(round % 4);
    const auto& [path, body] = images[random() % images.size()];
    auto delay = std::chrono::microseconds(random() % 30'000);
    // Rounds 4 to 7, 12 to 15 and so on put the temporary folder under /dev/shm where it exists.
    TempDir temporaryFolder(temporaryParent(round % 8 >= 4));
    const std::string& temporaries = temporaryFolder.path();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + path + ", exit " +
                 std::to_string(static_cast<int>(exit)) + " after " +
                 std::to_string(delay.count()) + " us, temporary folder " + temporaries);
    std::vector<json> lines;
    int status = -1;
    {
      ScopedEnvironment pointed({{"TMPDIR", std::optional(temporaries)}});
      HostProcess process;
      process.waitFor("window");  // stop signals are taken from here on
      process.send(download(1, server.url(path), "1"));
      std::this_thread::sleep_for(delay);
      // endOfInput sends nothing, because finish below closes the input in every case.
      if (exit == Exit::quit)
        process.send({{"op", "quit"}});
      else if (exit == Exit::interrupt)
        process.signal(SIGINT);
      else if (exit == Exit::terminate)
        process.signal(SIGTERM);
      lines = process.finish();
      status = process.exitStatus();
    }
    // Every way of ending gives status 0, whether or not the download finished.
    EXPECT_EQ(status, 0);
    bool resolved = false;
    for (const auto& line : lines) {
      // Neither a rejection nor an error may reach the output on the way out.
      EXPECT_NE(line["event"], "reject") << line.dump();
      EXPECT_NE(line["event"], "error") << line.dump();
      resolved = resolved || line["event"] == "resolve";
    }
    // Nothing from the download may stay in the temporary folder.
    EXPECT_THAT(namesIn(temporaries), testing::IsEmpty());
    auto placedNames = namesIn(downloads);
    // Either nothing is placed, or exactly the whole image under its name.
    if (resolved || !placedNames.empty()) {
      EXPECT_THAT(placedNames, testing::ElementsAre("Tessavore-macos-1.dmg"));
      EXPECT_TRUE(readFile(placed("1")) == *body) << "placed only whole";
    }
    // Clears Downloads for the next round.
    for (const auto& name : placedNames)
      std::filesystem::remove(downloads + "/" + name);
  }
  host = std::make_unique<HostProcess>();
}

TEST_F(UpdateEndToEnd, AHangUpDuringADownloadEndsLikeTerminateAndLeavesNothingBehind) {
  TempDir temporaries;
  TempDir scratch;
  startHeldDownload(temporaries.path(), scratch / "stderr");
  // startHeldDownload returns once bytes are written, so the temporary file already exists.
  ASSERT_THAT(namesIn(temporaries.path()), testing::SizeIs(1));
  // SIGHUP must end the host as SIGTERM would: status 0, the temporary file gone, and nothing on
  // standard error.
  host->signal(SIGHUP);
  EXPECT_EQ(host->waitForExit(), 0);
  EXPECT_THAT(namesIn(temporaries.path()), testing::IsEmpty());
  EXPECT_EQ(readFile(scratch / "stderr"), "");
}

TEST_F(UpdateEndToEnd, OutputThatCanNoLongerBeWrittenEndsTheSessionSilentlyAndLeavesNothingBehind) {
  TempDir temporaries;
  TempDir scratch;
  startHeldDownload(temporaries.path(), scratch / "stderr");
  ASSERT_THAT(namesIn(temporaries.path()), testing::SizeIs(1));
  // The host's next write to its output finds no reader.
  host->closeOutput();
  host->send({{"op", "sync"}});  // its answer finds no reader
  // The host ends by itself, with status 0 and no message, and removes its temporary file.
  EXPECT_EQ(host->waitForExit(), 0);
  EXPECT_THAT(namesIn(temporaries.path()), testing::IsEmpty());
  EXPECT_EQ(readFile(scratch / "stderr"), "");
}

TEST_F(UpdateEndToEnd, TheOpenerGetsThePlacedImageWithNoSignalBlockedOrIgnored) {
  // The host blocks its stop signals and ignores SIGPIPE; a program it starts must not keep
  // either, or it could not be stopped, or would not end when its own reader goes away.
  server.server.Get("/image.dmg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  // It reports its argument and its signal state; bash keeps the mask it starts with, where
  // dash clears it.
  auto opener = home / "opener.sh";
  auto report = home / "opened";
  // The report is written under a .tmp name and renamed, so the test never reads a half-written
  // report.
  writeFile(
      opener,
      "#!/bin/bash\n{ printf '%s\\n' \"$1\"; grep -E '^Sig(Blk|Ign):' /proc/$$/status; } > '" +
          report + ".tmp'\nmv '" + report + ".tmp' '" + report + "'\n");
  chmod(opener.c_str(), 0700);
  // Passing --opener keeps the constructor from adding --opener none.
  host = std::make_unique<HostProcess>(std::vector<std::string>{"--opener", opener});
  host->send(download(1, server.url("/image.dmg"), "1"));
  ASSERT_EQ(settle(1).back()["event"], "resolve");
  // The opener runs on its own; a generous safety limit against a hang, not a timing.
  for (int i = 0; i < 600 && !std::filesystem::exists(report); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Read after the loop above has waited up to 600 × 100 ms for the report to appear.
  std::istringstream lines(readFile(report));
  std::string argument;
  std::string label;
  std::string blocked;
  std::string ignored;
  // Reads the argument, then the SigBlk: label and its hex mask, then the SigIgn: label and its
  // mask.
  lines >> argument >> label >> blocked >> label >> ignored;
  EXPECT_EQ(argument, "file://" + placed("1"));
  // Only the host's own signals: bash blocks SIGCHLD while it waits for grep, and the C library
  // has a spawned program ignore the library's internal signals.
  auto bit = [](int number) { return 1ull << (number - 1); };
  auto hostSignals = bit(SIGHUP) | bit(SIGINT) | bit(SIGPIPE) | bit(SIGTERM);
  // The masks are hexadecimal, hence base 16.
  EXPECT_EQ(std::stoull(blocked, nullptr, 16) & hostSignals, 0u) << blocked;
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & hostSignals, 0u) << ignored;
}

}  // namespace
