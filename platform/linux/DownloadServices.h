#pragma once

#include "platform/linux/Reporter.h"

namespace standin {

// Installs what the update module downloads and places files with: the URL sessions and the
// default file manager. Where no application is installed yet, also one that reports each
// opened URL on `reporter` as {"event":"open","url":...}.
void installDownloadServices(Reporter& reporter);

}  // namespace standin
