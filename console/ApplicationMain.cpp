// The one place where the Linux stand-ins and the console are wired together.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "console/CommandLine.h"
#include "console/Console.h"
#include "console/CoreOps.h"
#include "console/HostOps.h"
#include "console/WatchOps.h"
#include "platform/appservices.h"
#include "platform/linux/DownloadServices.h"
#include "platform/linux/appservices/AppServices.h"
#include "platform/linux/appservices/PushMessaging.h"
#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/dispatch/NeededThread.h"
#include "platform/linux/foundation/DefaultNotificationCenter.h"
#include "platform/linux/foundation/FolderBundle.h"
#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "platform/linux/foundation/ReportingSystemLog.h"
#include "platform/linux/runtime/ReportingLinkRouter.h"
#include "platform/linux/runtime/RootComponentStarter.h"
#include "platform/linux/runtime/ScriptRuntime.h"
#include "platform/linux/uikit/LinuxApplication.h"
#include "platform/uikit.h"

// Present when the leak checker is built in (an address-sanitized build); it would run at exit,
// which the host skips.
extern "C" [[gnu::weak]] void __lsan_do_leak_check();

namespace platform {
namespace {

// Reads the console to the end of input or a quit line. A line whose handling fails gets an
// error line and reading goes on; only a reader that cannot be made ends it.
void readInput(console::Console& console) {
  try {
    console.readUntilEnd(STDIN_FILENO);
  } catch (const std::exception& failure) {
    standin::endForMissingThread("console reader", failure.what());
  }
}

void checkLeaksWhereBuiltIn() {
  if (__lsan_do_leak_check != nullptr)
    __lsan_do_leak_check();
}

}  // namespace

int UIApplicationMain(int argc, char* argv[], std::optional<std::string> /*principal*/,
                      std::optional<std::string> delegateClassName) {
  int exitStatus = 0;
  auto arguments = console::readArguments(argc, argv, exitStatus);
  if (!arguments)
    return exitStatus;
  console::warnAboutIncompleteBundle(arguments->bundle);
  // glibc raises its mmap threshold (and twice that, its trim threshold) to the size of each
  // large block freed, up to 32 MiB. After one large line the next one's values then come from
  // the reader's arena and its output from the main one, and both keep tens of MiB that no
  // line uses any more. Fixed at its default, a large block the arenas have no room for is
  // mapped on its own and unmapped when freed, so large lines in a row peak as one does.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // Blocked before any thread starts, so every thread inherits the mask and only the waiter
  // below takes them: no work in a signal handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A reader that goes away then shows as a failed write, which ends the session in order
  // (see onOutputGone below), not as a signal that kills the process with its files left.
  signal(SIGPIPE, SIG_IGN);

  // Lives until exit: queues and the reader may still reach it while the process ends.
  static auto* console = new console::Console(std::cout);
  auto layer = std::shared_ptr<console::Console>(console, [](auto*) {});
  // Every service is installed here, before the threads that read it start.
  Installed<standin::Reporter>::install(layer);
  Installed<ProcessInfo>::install(std::make_shared<standin::LinuxProcessInfo>());
  Installed<NotificationCenter>::install(std::make_shared<standin::DefaultNotificationCenter>());
  Installed<Bundle>::install(std::make_shared<standin::FolderBundle>(arguments->bundle));
  Installed<SystemLog>::install(std::make_shared<standin::ReportingSystemLog>());
  Installed<AppServicesCore::Implementation>::install(std::make_shared<standin::AppServices>());
  Installed<PushMessagingClient>::install(std::make_shared<standin::PushMessaging>());

  // The runtime creates its modules when the first root component starts.
  static auto* runtime = new standin::ScriptRuntime(layer);
  Installed<ScriptRuntimeFactory::Implementation>::install(
      std::make_shared<standin::RootComponentStarter>(*runtime));
  auto linkRouter = std::make_shared<standin::ReportingLinkRouter>();
  Installed<LinkRouter::Implementation>::install(linkRouter);
  auto application = std::make_shared<standin::LinuxApplication>(arguments->opener);
  Installed<Application>::install(application);
  console::registerCoreOps(*console, *runtime);
  console::registerHostOps(*console, *application, *linkRouter);

  // --- stand-ins of the update and watch subsystems (one line each) ---
  standin::installDownloadServices();
  console::registerWatchOps(*console);
  // --- end of stand-ins of the update and watch subsystems ---

  auto& mainQueue = standin::linuxMainQueue();
  // Output that can no longer be written ends the session as the end of input does.
  console->onOutputGone([&mainQueue] { mainQueue.stop(); });
  standin::startNeededThread("signal waiter thread", [stopSignals, &mainQueue] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    mainQueue.stop();
  });

  auto firstScene = console::connectionOptions(arguments->urls, {});
  mainQueue.async([application, delegateClassName, firstScene, &mainQueue] {
    application->finishLaunching(delegateClassName);
    application->connectScene("s1", standin::LinuxApplication::SceneKind::window, firstScene);
    // The outside world speaks only once launch and the first scene are done.
    standin::startNeededThread("console reader thread", [&mainQueue] {
      readInput(*console);
      mainQueue.stop();
    });
  });
  mainQueue.run();

  // The script layer is gone: nothing more reaches it (every line was flushed as it was
  // written), no transfer or copy runs any more and none has left a file behind.
  console->close();
  standin::endDownloads();
  // The other threads (the reader waiting for input or inside a line, queue workers, waits for
  // opened programs) are detached and may be anywhere, library code included. Static
  // destructors and exit handlers would tear down what they use while they run, so the process
  // ends without either: nothing is torn down beneath a thread, and the system stops them all.
  checkLeaksWhereBuiltIn();
  std::_Exit(0);
}

}  // namespace platform
