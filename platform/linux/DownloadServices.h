#pragma once

namespace standin {

// Installs what the update module downloads and places files with: the URL sessions and the
// default file manager.
void installDownloadServices();

// For the end of the process, once the outside world is gone: cancels the transfers in flight,
// stops a copy under way and waits until neither runs nor calls anybody. What they wrote in
// the temporary folder or beside the destination is removed.
void endDownloads();

}  // namespace standin
