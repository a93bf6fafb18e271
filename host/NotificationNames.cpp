#include "host/NotificationNames.h"

namespace NSNotificationName {

const std::string& tvCheckForUpdatesRequested() {
  // Made at first use; the static's guarded initialisation is the one-time guard.
  static const std::string name = "TVCheckForUpdatesRequested";
  return name;
}

}  // namespace NSNotificationName
