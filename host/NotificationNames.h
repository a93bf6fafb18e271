#pragma once

#include <string>

// The platform's notification names added by the host.
namespace NSNotificationName {

// "TVCheckForUpdatesRequested": the menu command "Check for Updates…" was chosen.
const std::string& tvCheckForUpdatesRequested();

}  // namespace NSNotificationName
