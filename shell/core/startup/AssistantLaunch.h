#pragma once
// The shell's start-up decisions around the portable device: the device run mode's pre-check
// (the tax-number tool, its usage report and the refresh of its archive), the slim-up start, and
// the hand-over to the companion assistant.
#include <functional>
#include <string>
#include <vector>

#include "ShellTrace.h"

namespace velmora {
class NetworkAdapterSource;
}

namespace velmora::shell {

class TWBXExtInterface;

// What the decisions need of the program around them.
struct TAssistantContext {
  std::string programDir;           // with a trailing separator
  std::vector<std::string> args;    // the command-line arguments, 1 to the last
  bool runInZqbMode = false;        // IsRunInZqbMode(args), decided once
  TTraceLine trace;                 // the trace log; called from the refresh's thread as well
  // The device interface, made on its first use: looking for the device's library scans the
  // drives and may start the device's launcher, which a start outside the device run mode must not.
  std::function<TWBXExtInterface&()> device;
  std::function<std::string()> assistantPath;  // the assistant's program (MRDQInstallPath)
  std::function<void()> handOverWait;          // ends the process in the program
  // Settings without built-in values (Hostela.ini or the environment).
  std::string hotspotHost;   // [hotspot] host, $VELMORA_HOTSPOT_HOST
  std::string downloadHost;  // [assistant] downloadhost, $VELMORA_DOWNLOAD_HOST ("host[:port]")
  std::string archiveKey;    // [assistant] archivekey, $VELMORA_ARCHIVE_KEY: Base64 of the raw
                             // Ed25519 public key of the tool archive's signature
  const NetworkAdapterSource* adapters = nullptr;  // tests: the machine's adapters otherwise
};

// The process's context: its arguments, the device interface, the settings of `programDir`.
TAssistantContext MakeAssistantContext(const std::string& programDir, TTraceLine trace,
                                       std::function<std::string()> assistantPath,
                                       std::function<void()> handOverWait);

// "runmode=zqb" in any case anywhere in the arguments (each followed by ";").
bool IsRunInZqbMode(const std::vector<std::string>& args);

// Starts the program (shown, in its folder) and waits for its end up to `limitMs`; true when it
// started.
bool RunAndWait(const std::string& program, const std::string& parameters, int limitMs);

// The device's helpers.
bool IsAssistantDisabledOnDevice(const TAssistantContext& context);
bool CheckDeviceVersion(const TAssistantContext& context, int major, int minor, int patch, std::string* version = nullptr);
std::string GetDeviceTaxpayer(const TAssistantContext& context);
bool HasDeviceTaxpayer(const TAssistantContext& context);

// Start step 6: in the device run mode with the tool archive present, run the tax-number tool for
// a listed taxpayer, report, and refresh the archive on a thread of its own. True when the number
// was found and the list read.
bool RunAssistantPreCheck(const TAssistantContext& context);

// Start step 13: hand over to the workbench, start the slim-up programs, or hand over to the
// assistant. A hand-over ends in context.handOverWait.
void StartSlimUp(const TAssistantContext& context, const std::string& appId, const std::string& areaCode,
                 const std::string& productCode);

// Start step 14 and the second-instance path: true when the assistant has been started.
bool ShouldHandOverToAssistant(const TAssistantContext& context);

}  // namespace velmora::shell
