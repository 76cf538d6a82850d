#pragma once
// The web core's product update: UpdateApp, page-ready of a version on trial, and the status the
// page reads with Loomhost.updateStatus(). Settings in the parameter store: "Tessel"/"Update"/
// "Feed" (the manifest's address), "PublicKey" (Base64 of the raw Ed25519 key; the environment's
// VELMORA_UPDATE_KEY before it; no default) and "ReadyLimit" (seconds, default 120).
#include <string>

namespace loomhost {

bool RunUpdateApp(int installType);
void UpdatePageReady();
std::string UpdateStatus();

}  // namespace loomhost
