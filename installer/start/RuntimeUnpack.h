#pragma once
// The start-up part's job: the windowed installer and the runtime it needs beyond a desktop's
// base travel in the program file as the resource "RUNTIME" (a ZIP); they are unpacked into the
// installer's working folder, below "CefLib/" (the font installer in "Fonts/" finds the runtime
// there by its run path), and the installer is run from there.
#include <string>

namespace velmora {

inline constexpr const char* kRuntimeResourceType = "DATA";
inline constexpr const char* kRuntimeResourceName = "RUNTIME";
// The windowed installer's file in the unpacked runtime.
inline constexpr const char* kRuntimeProgram = "Instoria";

struct TUnpackedRuntime {
  std::string workDir;  // the working folder, with a trailing separator
  std::string program;  // the windowed installer in it; empty on failure
  std::string error;    // what failed, for the user
};

// The working folder is the installer's ("<program>_RES/"), or a fresh private one in TEMP when
// that place is not this user's alone. A "CefLib/" an earlier start left there is used as it is:
// it exists only whole, since it is unpacked into a fresh folder that is renamed at the end.
TUnpackedRuntime UnpackRuntime(const std::string& programPath);

}  // namespace velmora
