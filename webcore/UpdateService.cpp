/*
 * Connects the web core's product update to one TUpdater, built on first use and shared by every
 * entry point here. Settings are read again from the parameter store on each call. RunUpdateApp
 * repairs the installation for install type 0, or else starts an update and replaces the process
 * when the start asks for a restart. A page's request for the staged version only takes that
 * version and sets a flag, and RunUpdateRestart, run after the shell has ended, switches to it and
 * starts the program again.
 */
#include "UpdateService.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "DesCipher.h"
#include "FolderSwap.h"
#include "Paths.h"
#include "Processes.h"
#include "WebCoreServices.h"
#include "update/Updater.h"

namespace loomhost {

namespace {

// The updater takes the program folder, and the web core log receives its lines; all the functions
// below use this one instance.
TUpdater& Updates() {
  static TUpdater updater(ProgramFolder(), [](const std::string& line) { Log().Write(line); });
  return updater;
}

std::string PublicKey() {
  // The environment variable takes precedence over the store, and an empty variable counts as
  // unset.
  const char* environment = std::getenv("VELMORA_UPDATE_KEY");
  const std::string text = environment && *environment ? environment
                                                        : Store().Get("Tessel", "Update", "PublicKey").value_or("");
  if (text.empty()) return "";
  try {
    std::string key = velmora::Base64Decode(text);
    // Only a decoded length of exactly 32 bytes is taken. A decode error and a wrong length both
    // fall through to the log line.
    if (key.size() == 32) return key;
  } catch (const std::exception&) {
  }
  Log().Write("update: the configured public key is no Base64 of a raw Ed25519 key; nothing is taken");
  return "";
}

TUpdateSettings Settings() {
  TUpdateSettings settings;
  settings.Feed = Store().Get("Tessel", "Update", "Feed").value_or("");
  // The key is looked up, and a rejected key logged, only when a feed is configured.
  settings.PublicKey = settings.Feed.empty() ? "" : PublicKey();
  settings.ProductCode = Store().Get("DyncConfig", "DyncParams", "ProductCode").value_or("");
  settings.InstalledVersion = Store().Get("Tessel", "System", "ver").value_or("1.0");
  // atoi gives 0 for missing or non-numeric text, so the default stays unless a positive number is
  // stored: "90" gives 90, while "-5" or "abc" leave the default.
  const int limit = std::atoi(Store().Get("Tessel", "Update", "ReadyLimit").value_or("").c_str());
  if (limit > 0) settings.ReadyLimitSeconds = limit;
  return settings;
}

// The program file, known before a switch renames the folder this process was started from.
std::string ProgramFile() { return ProgramFolder() + velmora::ExtractFileName(velmora::ProgramPath()); }

std::atomic<bool> restartAsked{false};

}  // namespace

bool RunUpdateApp(int installType) {
  const TUpdateSettings settings = Settings();
  if (installType == 0) {
    if (settings.Feed.empty()) {
      Log().Write("UpdateApp: no update feed is configured; the installation cannot be repaired");
      return false;
    }
    return Updates().Repair(settings);
  }
  // Taken before Start, which may make the switch.
  const std::string program = ProgramFile();
  const TStartOutcome outcome = Updates().Start(settings);
  if (outcome == TStartOutcome::Restart) {
    Log().Write("UpdateApp: starting " + program + " of the version now installed");
    // ReplaceProcess comes back only when it failed, so the next line reports its error.
    const int error = velmora::ReplaceProcess(program, velmora::CommandLineArgs());
    Log().Write("UpdateApp: " + program + " could not be started (" + std::to_string(error) + ")");
    return false;
  }
  // No thread of ours may outlive the statics it uses.
  static std::once_flag stopAtExit;
  // The exit hook is registered at most once per process, and only while the updater reports
  // itself running.
  if (Updates().Running()) std::call_once(stopAtExit, [] { std::atexit([] { Updates().Stop(); }); });
  // Every outcome but Failed counts as success.
  return outcome != TStartOutcome::Failed;
}

void UpdatePageReady() { Updates().PageReady(); }

std::string UpdateStatus() { return Updates().Status(); }

std::string AskUpdateRestart(bool& restart) {
  const std::string version = Updates().TakeStaged(Settings());
  restart = !version.empty();
  if (!restart) {
    Log().Write("update: a page asked for a restart into the staged version, and none is staged");
    return nlohmann::json{{"restart", false}, {"message", "no update is staged"}}.dump();
  }
  // Only marks the request; the switch and the new start wait for RunUpdateRestart after the shell
  // has ended.
  restartAsked = true;
  Log().Write("update: a page asked for version " + version + " now; the shell ends and starts it");
  return nlohmann::json{{"restart", true}, {"version", version}}.dump();
}

bool RunUpdateRestart() {
  if (!restartAsked) return false;
  const std::string program = ProgramFile();
  // Even without a switch, the program is still started again.
  if (Updates().SwitchNow(Settings()) != TStartOutcome::Restart)
    Log().Write("UpdateRestart: no switch was made; the version installed starts again");
  std::vector<std::string> command = velmora::CommandLineArgs();
  // The program path comes first, ahead of this process's own arguments, in the joined command
  // line.
  command.insert(command.begin(), program);
  Log().Write("UpdateRestart: starting " + program + " of the version now installed");
  const auto started = velmora::StartProgram(program, velmora::JoinCommandLine(command));
  if (!started) Log().Write("UpdateRestart: " + program + " could not be started: " + started.ErrorText());
  return static_cast<bool>(started);
}

}  // namespace loomhost
