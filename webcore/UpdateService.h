#pragma once
// The web core's product update: UpdateApp, page-ready of a version on trial, the status the page
// reads with Loomhost.updateStatus(), and the staged version a page asks for at once with
// Loomhost.applyUpdate() (the shell ends, then UpdateRestart switches and starts it). Settings in the parameter store: "Tessel"/"Update"/
// "Feed" (the manifest's address), "PublicKey" (Base64 of the raw Ed25519 key; the environment's
// VELMORA_UPDATE_KEY before it; no default) and "ReadyLimit" (seconds, default 120).
#include <string>

namespace loomhost {

bool RunUpdateApp(int installType);
void UpdatePageReady();
std::string UpdateStatus();
// The page's request for the staged version now: {"restart": true, "version"} when there is one
// (the caller then ends the shell), else {"restart": false, "message"}.
std::string AskUpdateRestart(bool& restart);
// After the shell's end, when a page asked: the switch, then the program started again with this
// process's command line. False when no page asked or it could not be started.
bool RunUpdateRestart();

}  // namespace loomhost
