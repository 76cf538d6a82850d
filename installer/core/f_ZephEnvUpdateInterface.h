#pragma once
// The maker's environment-updater library, which collects and sends the usage reports. It is
// bound at run time; without it nothing is reported and nothing else changes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "DynamicLibrary.h"

namespace velmora {

class TZephEnvUpdate {
public:
  // The size of the text buffers the library reads and answers in, terminating zero included.
  static constexpr size_t kBufferSize = 10240;

  // `libraryPath` is where the library is looked for first; when no file is there, it is looked
  // for in the updater's folder on the system drive.
  explicit TZephEnvUpdate(std::string libraryPath = DefaultLibraryPath());
  TZephEnvUpdate(const TZephEnvUpdate&) = delete;
  TZephEnvUpdate& operator=(const TZephEnvUpdate&) = delete;

  // The library beside the running program.
  static std::string DefaultLibraryPath();

  // Starts the library with `startText` and takes back what it answers in the buffer. -1 when
  // the library or its entry point is missing, the start fails or the text does not fit the
  // buffer; after a -1 the library is not called again.
  int32_t InitEnvUpdate(std::string& startText);
  // Hands one report to the library; the data text takes back its answer. Does nothing when the
  // entry point is not bound or the data text does not fit the buffer.
  void TrackData(const std::string& firstText, const std::string& appId, const std::string& theme,
                 std::string& dataText);

  bool Loaded() const { return library_.IsLoaded(); }
  bool Bound(std::string_view entryPoint) const;

private:
  static constexpr std::array<const char*, 18> kEntryPoints = {
      "InitializeZephEnvUpdate", "FinalizaZephEnvUpdate", "TrackAppStart", "TrackAppEnd",
      "TrackPageStart",          "TrackPageEnd",          "TrackEvent",    "ReportAppState",
      "TrackCustomData",         "setTrackDebugMode",     "SendTaskData",  "SetGatherSwitchOn",
      "SetGatherSwitchOff",      "SetProxy",              "PlugInInstall", "Install",
      "RepairInstall",           "UnInstall"};
  static constexpr size_t kInitialize = 0;
  static constexpr size_t kTrackCustomData = 8;

  void LoadOnce();

  std::string libraryPath_;
  bool loadTried_ = false;
  DynamicLibrary library_;
  std::array<void*, kEntryPoints.size()> entries_{};
};

// The process's binding, created on first use; the library is freed at program end.
TZephEnvUpdate& ZephEnvUpdate();

}  // namespace velmora
