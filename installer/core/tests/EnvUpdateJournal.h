#pragma once
// The environment-updater stand-in as the tests use it: where it is built, and what it was given,
// read back from its journal on the current system drive.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "DynamicLibrary.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"

namespace velmora::testing {

inline std::string EnvUpdateStandIn() { return BinDir() + LibraryFileName("ZephEnvUpdateSDK.dll"); }

// The updater's folder on the system drive, where the installer looks for the library when it
// is not beside the program.
inline std::string EnvUpdateFolder() { return SystemDrive() + "/VelMora/EnvUpdate/"; }

// Every call the stand-in was given, in order.
inline std::vector<nlohmann::ordered_json> EnvUpdateCalls() {
  std::vector<nlohmann::ordered_json> calls;
  const std::string journal = EnvUpdateFolder() + "ZephEnvUpdateSDK.jsonl";
  if (!FileExists(journal)) return calls;
  std::istringstream lines(ReadFileBytes(journal));
  for (std::string line; std::getline(lines, line);) calls.push_back(nlohmann::ordered_json::parse(line));
  return calls;
}

// The event inside a data text: the value of "gatherData", unescaped.
inline nlohmann::ordered_json GatheredEvent(const std::string& dataText) {
  const std::string item = "gatherData=";
  size_t at = dataText.find(item);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no gatherData in " << dataText;
    return {};
  }
  std::string text = ReplaceText(dataText.substr(at + item.size()), "&lim%", ";");
  return nlohmann::ordered_json::parse(ReplaceText(text, "&eq%", "="));
}

}  // namespace velmora::testing
