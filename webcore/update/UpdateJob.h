#pragma once
// What every step of an update needs from its surroundings: the folders, the log, the question
// whether to stop, and an HTTP client in the shell's resuming, durable flavour.
#include <functional>
#include <string>

#include "HttpClientIntf.h"
#include "UpdateFolders.h"
#include "UpdateManifest.h"

namespace loomhost {

struct TUpdateJob {
  TUpdateFolders Folders;
  std::function<void(const std::string&)> Log;
  std::function<bool()> Stopping = [] { return false; };
  velmora::IHttpClientPtr Client;
};

// A client for update downloads: resuming, short time-outs so that a stop is never held up long.
velmora::IHttpClientPtr NewUpdateClient();

// The package of `manifest` downloaded from its addresses in order into the staging folder and
// checked against the signed size and digest. False (logged) when no address gave it, or the
// job stopped.
bool FetchPackage(const TUpdateJob& job, const TUpdateManifest& manifest);

// Forces every file and folder of a tree to disk.
void SyncTree(const std::string& dir);

}  // namespace loomhost
