// The one place where the Linux stand-ins and the console are wired together.
#include <iostream>
#include <thread>

#include "console/Console.h"
#include "console/CoreOps.h"
#include "platform/linux/DownloadServices.h"
#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/foundation/DefaultNotificationCenter.h"
#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "platform/linux/runtime/ScriptRuntime.h"
#include "platform/uikit.h"

namespace platform {

int UIApplicationMain(int /*argc*/, char* /*argv*/[], std::optional<std::string> /*principal*/,
                      std::optional<std::string> /*delegateClassName*/) {
  // Lives until exit: queues and the reader may still reach it while the process ends. Kept in
  // statics so that the leak checker sees them as held, not lost.
  static auto* const theConsole = new console::Console(std::cout);
  auto* console = theConsole;
  auto layer = std::shared_ptr<console::Console>(console, [](auto*) {});
  Installed<ProcessInfo>::install(std::make_shared<standin::LinuxProcessInfo>());
  Installed<NotificationCenter>::install(std::make_shared<standin::DefaultNotificationCenter>());

  // --- stand-ins of the update and watch subsystems (one line each) ---
  standin::installDownloadServices(*console);
  // --- end of stand-ins of the update and watch subsystems ---

  static auto* const theRuntime = new standin::ScriptRuntime(layer);
  auto* runtime = theRuntime;
  runtime->createModules();
  console::registerCoreOps(*console, *runtime);

  auto& mainQueue = standin::linuxMainQueue();
  std::thread([console, &mainQueue] {
    console->readUntilEnd(std::cin);
    mainQueue.stop();
  }).detach();
  mainQueue.run();
  return 0;
}

}  // namespace platform
