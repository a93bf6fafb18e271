/*
 * Script-facing update module that reports the installed version and build, and downloads a disk
 * image into the user's Downloads folder and opens it. Mutable state sits behind state_.lock():
 * the one download in flight, the lazily created URL session and whether script listeners exist.
 * downloadAndOpenDmg claims the single download slot. The session delegate callbacks take the slot
 * back through takeDownloadOf, matching on task identity, so whichever callback comes first
 * settles the call and later ones find nothing. The destructor settles any download still holding
 * the slot, and a notification observer forwards a menu request as a script event.
 */
#include "update/TVAppUpdate.h"

#include <utility>

#include "platform/dispatch.h"
#include "platform/uikit.h"
#include "update/VersionText.h"

namespace {

constexpr const char* progressEvent = "TVAppUpdateProgress";
constexpr const char* checkForUpdatesRequested = "TVCheckForUpdatesRequested";

// Returns a pointer into the optional's value, valid only while that optional lives; null when the
// value is absent.
const std::string* textValue(const std::optional<platform::Value>& value) {
  return value ? value->as<std::string>() : nullptr;
}

void rejectBadURL(platform::Completion completion) {
  std::move(completion).reject("E_BAD_URL", "Invalid DMG URL");
}

void rejectBusy(platform::Completion completion) {
  std::move(completion).reject("E_BUSY", "An update download is already in progress");
}

}  // namespace

// Observing needs shared_from_this, which cannot work inside the constructor, so creation goes
// through this factory.
std::shared_ptr<TVAppUpdate> TVAppUpdate::create() {
  std::shared_ptr<TVAppUpdate> module(new TVAppUpdate());
  module->startObserving();
  return module;
}

void TVAppUpdate::startObserving() {
  auto centre = platform::defaultNotificationCenter();
  if (!centre)
    return;
  // The observer is registered under the module's address, the same key the destructor removes.
  // The callback holds only a weak pointer, so the notification centre does not keep the module
  // alive.
  auto self = std::static_pointer_cast<TVAppUpdate>(shared_from_this());
  std::weak_ptr<TVAppUpdate> weakSelf = self;
  centre->addObserver(std::static_pointer_cast<const void>(self), checkForUpdatesRequested,
                      [weakSelf](const platform::Notification& notification) {
                        if (auto module = weakSelf.lock())
                          module->handleCheckForUpdatesMenu(notification);
                      });
}

TVAppUpdate::~TVAppUpdate() {
  if (auto centre = platform::defaultNotificationCenter())
    centre->removeObserver(static_cast<const void*>(this));

  // A download still running would leave its call unsettled for ever: end it here.
  auto download = std::exchange(state_.lock()->download, std::nullopt);
  if (!download)
    return;
  download->task->cancel();
  std::move(download->completion)
      .reject("E_CANCELLED", "Download cancelled", platform::urlCancelledError());
}

void TVAppUpdate::handleCheckForUpdatesMenu(const platform::Notification& /*notification*/) {
  sendScriptEvent(checkForUpdatesRequested);
}

std::vector<std::string> TVAppUpdate::eventNames() const {
  return {progressEvent, checkForUpdatesRequested};
}

void TVAppUpdate::listeningStarted() {
  // This flag is read by didWriteData to decide whether progress events are sent.
  state_.lock()->hasListeners = true;
}

void TVAppUpdate::listeningStopped() {
  state_.lock()->hasListeners = false;
}

void TVAppUpdate::getInstalledVersion(platform::ResolveHandler resolve,
                                      platform::RejectHandler /*reject*/) {
  std::optional<platform::Value> versionValue;
  std::optional<platform::Value> buildValue;
  if (auto bundle = platform::mainBundle()) {
    versionValue = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
    buildValue = bundle->objectForInfoDictionaryKey("CFBundleVersion");
  }
  const std::string* versionText = textValue(versionValue);
  // A missing or empty version string becomes "0", and a missing or unparsable build becomes 0, so
  // the call always resolves.
  std::string version = versionText && !versionText->empty() ? *versionText : "0";
  const std::string* buildText = textValue(buildValue);
  std::int64_t build = update::parseBuildNumber(buildText ? *buildText : "0").value_or(0);
  resolve(platform::Dictionary{{"version", version}, {"build", build}});
}

void TVAppUpdate::downloadAndOpenDmg(std::optional<std::string> urlString,
                                     std::optional<std::string> version,
                                     platform::ResolveHandler resolve,
                                     platform::RejectHandler reject) {
  platform::Completion completion(std::move(resolve), std::move(reject));
  if (!urlString || urlString->empty())
    return rejectBadURL(std::move(completion));
  auto url = platform::URL::fromString(*urlString);
  if (!url || !url->scheme())
    return rejectBadURL(std::move(completion));
  // This early check avoids building a task when busy, but it is not final, because the lock is
  // released before the task is created.
  if (state_.lock()->download)
    return rejectBusy(std::move(completion));

  std::string fileName = "Tessavore-macos-" + update::fileNameVersion(version) + ".dmg";
  auto fileManager = platform::defaultFileManager();
  auto downloads =
      fileManager ? fileManager->downloadsDirectoryURLs() : std::vector<platform::URL>();
  if (downloads.empty())
    return std::move(completion).reject("E_DOWNLOADS", "Downloads folder is unavailable");
  // The first Downloads directory is used, and the file name joins the formatted version with a
  // .dmg suffix.
  platform::URL destination = downloads.front().appendingPathComponent(fileName);

  auto task = sharedSession()->downloadTaskWithURL(*url);
  // refused starts out holding this call's download and ends empty only if the swap below moves it
  // into the free slot.
  std::optional<Download> refused = Download{task, std::move(destination), std::move(completion)};
  {
    auto state = state_.lock();
    if (!state->download)
      state->download.swap(refused);
  }
  // Only a concurrent call of this method gets here while busy; its task never starts.
  if (refused)
    return rejectBusy(std::move(refused->completion));
  // The task is resumed only after its download holds the slot, so callbacks always find it.
  task->resume();
}

std::shared_ptr<platform::URLSession> TVAppUpdate::sharedSession() {
  if (auto session = state_.lock()->session)
    return session;
  // The session holds its delegate weakly, so the module stays the runtime's alone.
  auto self = std::static_pointer_cast<TVAppUpdate>(shared_from_this());
  // The session is created outside the lock. If two callers race, the first one stored wins and
  // the other session is dropped.
  auto created = platform::urlSessions()->sessionWithDelegate(
      std::weak_ptr<platform::URLSessionDownloadDelegate>(self));
  auto state = state_.lock();
  if (!state->session)
    state->session = std::move(created);
  return state->session;
}

std::optional<TVAppUpdate::Download> TVAppUpdate::takeDownloadOf(
    const platform::URLSessionDownloadTask& task) {
  auto state = state_.lock();
  // Matching by address ignores callbacks from any task that no longer owns the slot. Emptying the
  // slot makes the module free for a new download.
  if (!state->download || state->download->task.get() != &task)
    return std::nullopt;
  return std::exchange(state->download, std::nullopt);
}

void TVAppUpdate::didWriteData(platform::URLSessionDownloadTask& task,
                               std::int64_t /*bytesWritten*/, std::int64_t totalBytesWritten,
                               std::int64_t totalBytesExpectedToWrite) {
  bool send = false;
  {
    auto state = state_.lock();
    // Progress is sent only while listeners exist and only for the task that owns the slot; the
    // lock is released before the event goes out.
    send = state->hasListeners && state->download && state->download->task.get() == &task;
  }
  if (!send)
    return;
  sendScriptEvent(progressEvent, platform::Dictionary{{"bytesWritten", totalBytesWritten},
                                                      {"totalBytes", totalBytesExpectedToWrite}});
}

void TVAppUpdate::didFinishDownloadingToURL(platform::URLSessionDownloadTask& task,
                                            const platform::URL& location) {
  auto download = takeDownloadOf(task);
  if (!download)
    return;
  auto& destination = download->destinationURL;
  auto& completion = download->completion;
  if (auto response = task.response();
      response && (response->statusCode < 200 || response->statusCode > 299)) {
    return std::move(completion)
        .reject("E_HTTP", "Download failed with HTTP " + std::to_string(response->statusCode));
  }

  auto fileManager = platform::defaultFileManager();
  std::optional<platform::Error> failure;
  // Any existing file at the destination is removed first. A removal error skips the move and is
  // reported as E_WRITE.
  if (fileManager->fileExistsAtPath(destination.path()))
    failure = fileManager->removeItem(destination);
  if (!failure && fileManager->moveItem(location, destination))
    failure = fileManager->copyItem(location, destination);
  if (failure)
    return std::move(completion).reject("E_WRITE", failure->localizedDescription, failure);

  // The main queue takes copyable tasks only: the completion rides in a shared one.
  platform::mainQueue().async([destination, done = std::move(completion).share()] {
    if (auto application = platform::sharedApplication())
      application->openURL(destination);
    // The call resolves after the open attempt with the file's path and its URL string, whether or
    // not an application was there to open it.
    done.resolve(
        platform::Dictionary{{"path", destination.path()}, {"uri", destination.absoluteString()}});
  });
}

void TVAppUpdate::didCompleteWithError(platform::URLSessionDownloadTask& task,
                                       const std::optional<platform::Error>& error) {
  // Without an error the finish callback has settled the call, unless the platform never
  // delivered a file: then the call must not stay pending (and the module busy) for ever.
  auto download = takeDownloadOf(task);
  if (!download)
    return;
  auto& completion = download->completion;
  // Because the finish callback already emptied the slot, arriving here with the download still in
  // place and no error means no file was delivered.
  if (!error)
    return std::move(completion).reject("E_DOWNLOAD", "Download ended without a file");
  // Cancellation, including the destructor's cancel of the task, is reported as E_CANCELLED with
  // the platform error attached; every other error becomes E_DOWNLOAD with its description.
  if (error->domain == platform::NSURLErrorDomain && error->code == platform::NSURLErrorCancelled)
    return std::move(completion).reject("E_CANCELLED", "Download cancelled", error);
  std::move(completion).reject("E_DOWNLOAD", error->localizedDescription, error);
}
