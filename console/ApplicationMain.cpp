// The one place where the Linux stand-ins and the console are wired together.
#include <iostream>
#include <thread>

#include "console/Console.h"
#include "console/CoreOps.h"
#include "console/WatchOps.h"
#include "platform/linux/dispatch/Dispatch.h"
#include "platform/linux/foundation/DefaultNotificationCenter.h"
#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "platform/linux/runtime/ScriptRuntime.h"
#include "platform/uikit.h"

namespace platform {

int UIApplicationMain(int /*argc*/, char* /*argv*/[], std::optional<std::string> /*principal*/,
                      std::optional<std::string> /*delegateClassName*/) {
  // Lives until exit: queues and the reader may still reach it while the process ends.
  auto* console = new console::Console(std::cout);
  auto layer = std::shared_ptr<console::Console>(console, [](auto*) {});
  Installed<ProcessInfo>::install(std::make_shared<standin::LinuxProcessInfo>());
  Installed<NotificationCenter>::install(std::make_shared<standin::DefaultNotificationCenter>());

  // --- stand-ins of the update and watch subsystems (one line each) ---
  console::registerWatchOps(*console);
  // --- end of stand-ins of the update and watch subsystems ---

  auto* runtime = new standin::ScriptRuntime(layer);
  auto& mainQueue = standin::linuxMainQueue();
  // Created as a main-queue task so that a module asking for main-queue set-up is built in
  // place on this thread, before the first input line is read.
  mainQueue.async([runtime] { runtime->createModules(); });
  mainQueue.drain();
  console::registerCoreOps(*console, *runtime);

  std::thread([console, &mainQueue] {
    console->readUntilEnd(std::cin);
    mainQueue.stop();
  }).detach();
  mainQueue.run();
  return 0;
}

}  // namespace platform
