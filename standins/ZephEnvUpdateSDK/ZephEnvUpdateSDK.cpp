// Stand-in for the maker's environment-updater library. It sends nothing anywhere: it starts with
// 0 and keeps every start and every custom report it is given, one JSON object a line (UTF-8), in
// ZephEnvUpdateSDK.jsonl in its folder on the system drive, for tests and the demo to read.
//
// Two settings let tests play a library that misbehaves:
//   VELMORA_ZEPHENVUPDATE_INIT    the start's result instead of 0 (such as -1)
//   VELMORA_ZEPHENVUPDATE_ANSWER  text written into the start buffer as the library's answer, over
//                                 the whole buffer when it is that long (no terminating zero then)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "Paths.h"
#include "Text.h"

namespace {

constexpr size_t kBufferSize = 10240;

void Keep(const nlohmann::ordered_json& call) {
  const std::string folder = velmora::SystemDrive() + "/VelMora/EnvUpdate/";
  velmora::ForceDirectories(folder);
  velmora::AppendToFile(folder + "ZephEnvUpdateSDK.jsonl",
                        call.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

std::string Text(const char* ansi) {
  return ansi ? velmora::AnsiToUtf8(ansi, velmora::Unconvertible::Replace) : std::string();
}

}  // namespace

extern "C" {

int32_t InitializeZephEnvUpdate(char* startText) {
  try {
    Keep({{"call", "InitializeZephEnvUpdate"}, {"startText", Text(startText)}});
    if (const char* answer = std::getenv("VELMORA_ZEPHENVUPDATE_ANSWER"); answer && startText)
      std::strncpy(startText, answer, kBufferSize);
    const char* result = std::getenv("VELMORA_ZEPHENVUPDATE_INIT");
    return result ? std::atoi(result) : 0;
  } catch (const std::exception&) {
    return -1;
  }
}

int32_t TrackCustomData(const char* firstText, const char* appId, const char* theme, char** dataText) {
  try {
    Keep({{"call", "TrackCustomData"},
          {"firstText", Text(firstText)},
          {"appId", Text(appId)},
          {"theme", Text(theme)},
          {"dataText", Text(dataText ? *dataText : nullptr)}});
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

// Bound by the installer and never called: they take nothing and do nothing.
int32_t FinalizaZephEnvUpdate() { return 0; }
int32_t TrackAppStart() { return 0; }
int32_t TrackAppEnd() { return 0; }
int32_t TrackPageStart() { return 0; }
int32_t TrackPageEnd() { return 0; }
int32_t TrackEvent() { return 0; }
int32_t ReportAppState() { return 0; }
int32_t setTrackDebugMode() { return 0; }
int32_t SendTaskData() { return 0; }
int32_t SetGatherSwitchOn() { return 0; }
int32_t SetGatherSwitchOff() { return 0; }
int32_t SetProxy() { return 0; }
int32_t PlugInInstall() { return 0; }
int32_t Install() { return 0; }
int32_t RepairInstall() { return 0; }
int32_t UnInstall() { return 0; }

}  // extern "C"
