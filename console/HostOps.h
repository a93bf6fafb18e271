#pragma once

#include "console/Console.h"
#include "platform/linux/runtime/ReportingLinkRouter.h"
#include "platform/linux/uikit/LinuxApplication.h"

namespace console {

// The operating system's side of the application host: scenes, links, user activities, the
// menu, push registration and the link router's answer. Each op runs on the main queue.
void registerHostOps(Console& console, standin::LinuxApplication& application,
                     standin::ReportingLinkRouter& linkRouter);

// The connection options of a scene that brings these URLs and user activities; throws
// BadLine for a URL that does not parse.
platform::UISceneConnectionOptions connectionOptions(const std::vector<std::string>& urls,
                                                     const std::vector<std::string>& activities);

}  // namespace console
