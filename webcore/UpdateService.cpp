#include "UpdateService.h"

#include <cstdlib>
#include <mutex>

#include "DesCipher.h"
#include "FolderSwap.h"
#include "Paths.h"
#include "WebCoreServices.h"
#include "update/Updater.h"

namespace loomhost {

namespace {

TUpdater& Updates() {
  static TUpdater updater(ProgramFolder(), [](const std::string& line) { Log().Write(line); });
  return updater;
}

std::string PublicKey() {
  const char* environment = std::getenv("VELMORA_UPDATE_KEY");
  const std::string text = environment && *environment ? environment
                                                        : Store().Get("Tessel", "Update", "PublicKey").value_or("");
  if (text.empty()) return "";
  try {
    std::string key = velmora::Base64Decode(text);
    if (key.size() == 32) return key;
  } catch (const std::exception&) {
  }
  Log().Write("update: the configured public key is no Base64 of a raw Ed25519 key; nothing is taken");
  return "";
}

TUpdateSettings Settings() {
  TUpdateSettings settings;
  settings.Feed = Store().Get("Tessel", "Update", "Feed").value_or("");
  settings.PublicKey = settings.Feed.empty() ? "" : PublicKey();
  settings.ProductCode = Store().Get("DyncConfig", "DyncParams", "ProductCode").value_or("");
  settings.InstalledVersion = Store().Get("Tessel", "System", "ver").value_or("1.0");
  const int limit = std::atoi(Store().Get("Tessel", "Update", "ReadyLimit").value_or("").c_str());
  if (limit > 0) settings.ReadyLimitSeconds = limit;
  return settings;
}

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
  // Known before a switch renames the folder that this process was started from.
  const std::string program = ProgramFolder() + velmora::ExtractFileName(velmora::ProgramPath());
  const TStartOutcome outcome = Updates().Start(settings);
  if (outcome == TStartOutcome::Restart) {
    Log().Write("UpdateApp: starting " + program + " of the version now installed");
    const int error = velmora::ReplaceProcess(program, velmora::CommandLineArgs());
    Log().Write("UpdateApp: " + program + " could not be started (" + std::to_string(error) + ")");
    return false;
  }
  // No thread of ours may outlive the statics it uses.
  static std::once_flag stopAtExit;
  if (Updates().Running()) std::call_once(stopAtExit, [] { std::atexit([] { Updates().Stop(); }); });
  return outcome != TStartOutcome::Failed;
}

void UpdatePageReady() { Updates().PageReady(); }

std::string UpdateStatus() { return Updates().Status(); }

}  // namespace loomhost
