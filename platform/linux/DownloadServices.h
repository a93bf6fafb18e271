#pragma once

namespace standin {

// Installs what the update module downloads and places files with: the URL sessions and the
// default file manager.
void installDownloadServices();

}  // namespace standin
