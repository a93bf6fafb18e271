#include "update/TVAppUpdate.h"

#include <utility>

#include "platform/dispatch.h"
#include "platform/uikit.h"
#include "update/VersionText.h"

namespace {

constexpr const char* progressEvent = "TVAppUpdateProgress";
constexpr const char* checkForUpdatesRequested = "TVCheckForUpdatesRequested";

const std::string* textValue(const std::optional<platform::Value>& value) {
  return value ? value->as<std::string>() : nullptr;
}

void rejectBadURL(const platform::RejectHandler& reject) {
  reject("E_BAD_URL", "Invalid DMG URL", std::nullopt);
}

}  // namespace

TVAppUpdate::TVAppUpdate()
    : hasListeners(false),
      session(nullptr),
      activeTask(nullptr),
      destinationURL(std::nullopt),
      resolveBlock(nullptr),
      rejectBlock(nullptr) {}

void TVAppUpdate::startObserving() {
  auto centre = platform::defaultNotificationCenter();
  if (!centre)
    return;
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
  std::shared_ptr<platform::URLSessionDownloadTask> task;
  platform::RejectHandler reject;
  {
    std::lock_guard lock(mutex_);
    task = activeTask;
    reject = std::move(rejectBlock);
    clearPending();
  }
  if (task)
    task->cancel();
  if (reject)
    reject("E_CANCELLED", "Download cancelled", platform::urlCancelledError());
}

void TVAppUpdate::handleCheckForUpdatesMenu(const platform::Notification& /*notification*/) {
  sendScriptEvent(checkForUpdatesRequested);
}

std::vector<std::string> TVAppUpdate::eventNames() const {
  return {progressEvent, checkForUpdatesRequested};
}

void TVAppUpdate::listeningStarted() {
  std::lock_guard lock(mutex_);
  hasListeners = true;
}

void TVAppUpdate::listeningStopped() {
  std::lock_guard lock(mutex_);
  hasListeners = false;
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
  std::string version = versionText && !versionText->empty() ? *versionText : "0";
  const std::string* buildText = textValue(buildValue);
  std::int64_t build = update::parseBuildNumber(buildText ? *buildText : "0").value_or(0);
  resolve(platform::Dictionary{{"version", version}, {"build", build}});
}

void TVAppUpdate::downloadAndOpenDmg(std::optional<std::string> urlString,
                                     std::optional<std::string> version,
                                     platform::ResolveHandler resolve,
                                     platform::RejectHandler reject) {
  if (!urlString || urlString->empty())
    return rejectBadURL(reject);
  auto url = platform::URL::fromString(*urlString);
  if (!url || !url->scheme())
    return rejectBadURL(reject);
  auto rejectBusy = [&] {
    reject("E_BUSY", "An update download is already in progress", std::nullopt);
  };
  {
    std::lock_guard lock(mutex_);
    if (activeTask)
      return rejectBusy();
  }

  std::string fileName = "Tessavore-macos-" + update::fileNameVersion(version) + ".dmg";
  auto fileManager = platform::defaultFileManager();
  auto downloads =
      fileManager ? fileManager->downloadsDirectoryURLs() : std::vector<platform::URL>();
  if (downloads.empty())
    return reject("E_DOWNLOADS", "Downloads folder is unavailable", std::nullopt);
  platform::URL destination = downloads.front().appendingPathComponent(fileName);

  auto task = sharedSession()->downloadTaskWithURL(*url);
  {
    std::lock_guard lock(mutex_);
    // Only a concurrent call of this method gets here while busy; its task never starts.
    if (activeTask)
      return rejectBusy();
    destinationURL = destination;
    resolveBlock = std::move(resolve);
    rejectBlock = std::move(reject);
    activeTask = task;
  }
  task->resume();
}

std::shared_ptr<platform::URLSession> TVAppUpdate::sharedSession() {
  {
    std::lock_guard lock(mutex_);
    if (session)
      return session;
  }
  // The session holds its delegate weakly, so the module stays the runtime's alone.
  auto self = std::static_pointer_cast<TVAppUpdate>(shared_from_this());
  auto created = platform::urlSessions()->sessionWithDelegate(
      std::weak_ptr<platform::URLSessionDownloadDelegate>(self));
  std::lock_guard lock(mutex_);
  if (!session)
    session = std::move(created);
  return session;
}

void TVAppUpdate::clearPending() {
  activeTask = nullptr;
  destinationURL = std::nullopt;
  resolveBlock = nullptr;
  rejectBlock = nullptr;
}

std::optional<TVAppUpdate::Pending> TVAppUpdate::takePendingOf(
    const platform::URLSessionDownloadTask& task) {
  std::lock_guard lock(mutex_);
  if (activeTask.get() != &task)
    return std::nullopt;
  Pending pending{std::move(destinationURL), std::move(resolveBlock), std::move(rejectBlock)};
  clearPending();
  return pending;
}

void TVAppUpdate::didWriteData(platform::URLSessionDownloadTask& task,
                               std::int64_t /*bytesWritten*/, std::int64_t totalBytesWritten,
                               std::int64_t totalBytesExpectedToWrite) {
  bool send = false;
  {
    std::lock_guard lock(mutex_);
    send = hasListeners && activeTask.get() == &task;
  }
  if (!send)
    return;
  sendScriptEvent(progressEvent, platform::Dictionary{{"bytesWritten", totalBytesWritten},
                                                      {"totalBytes", totalBytesExpectedToWrite}});
}

void TVAppUpdate::didFinishDownloadingToURL(platform::URLSessionDownloadTask& task,
                                            const platform::URL& location) {
  auto pending = takePendingOf(task);
  if (!pending)
    return;
  auto& [destination, resolve, reject] = *pending;
  if (!destination) {
    if (reject)
      reject("E_DOWNLOAD", "Download destination missing", std::nullopt);
    return;
  }
  if (auto response = task.response();
      response && (response->statusCode < 200 || response->statusCode > 299)) {
    if (reject)
      reject("E_HTTP", "Download failed with HTTP " + std::to_string(response->statusCode),
             std::nullopt);
    return;
  }

  auto fileManager = platform::defaultFileManager();
  std::optional<platform::Error> failure;
  if (fileManager->fileExistsAtPath(destination->path()))
    failure = fileManager->removeItem(*destination);
  if (!failure && fileManager->moveItem(location, *destination))
    failure = fileManager->copyItem(location, *destination);
  if (failure) {
    if (reject)
      reject("E_WRITE", failure->localizedDescription, failure);
    return;
  }

  platform::mainQueue().async([destination = *destination, resolve = std::move(resolve)] {
    if (auto application = platform::sharedApplication())
      application->openURL(destination);
    if (resolve)
      resolve(platform::Dictionary{{"path", destination.path()},
                                   {"uri", destination.absoluteString()}});
  });
}

void TVAppUpdate::didCompleteWithError(platform::URLSessionDownloadTask& task,
                                       const std::optional<platform::Error>& error) {
  // Without an error the finish callback has settled the call, unless the platform never
  // delivered a file: then the call must not stay pending (and the module busy) for ever.
  auto pending = takePendingOf(task);
  if (!pending || !pending->rejectBlock)
    return;
  if (!error)
    return pending->rejectBlock("E_DOWNLOAD", "Download ended without a file", std::nullopt);
  if (error->domain == platform::NSURLErrorDomain && error->code == platform::NSURLErrorCancelled)
    return pending->rejectBlock("E_CANCELLED", "Download cancelled", error);
  pending->rejectBlock("E_DOWNLOAD", error->localizedDescription, error);
}
