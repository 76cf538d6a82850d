#pragma once
// The portable tax device's API library: found (installed, on the device, beside the program, in
// a parent folder or in the local mirror), loaded, and offered through five operations. When no
// library can be found the device's own launcher is started.
#include <string>
#include <string_view>

#include "DynamicLibrary.h"

namespace velmora::shell {

// The value of `name` (any case) in a result text "name=value;name=value": the first pair with a
// non-empty value; "&eq%" in it reads "=", then "&lim%" reads ";".
std::string GetResultValue(std::string_view result, std::string_view name);

// "6.1.0" -> "V06.1.000"; empty unless the text (a leading "V" aside) has exactly three parts,
// each a whole number up to 999.
std::string NormalVersionText(std::string_view version);
// The normal forms compared character by character: < 0, 0 or > 0.
int CompareVersionText(std::string_view a, std::string_view b);

// The folder n levels above `folder` (trailing separator); the walk stays at the root.
std::string getDirParent(const std::string& folder, int n);

// An INI value of one of the device's files; a missing file or a read error gives "" and the
// diagnostic text, which nobody shows.
std::string ReadDeviceIni(const std::string& path, const std::string& section, const std::string& key,
                          std::string* diagnostic = nullptr);

class TWBXExtInterface {
public:
  // The process's interface, made on first use; released when the shell shuts down.
  static TWBXExtInterface& Instance();
  static void ReleaseInstance();
  // An interface whose running module lies in `moduleDir` (trailing separator).
  explicit TWBXExtInterface(std::string moduleDir);

  // Each answers -1 when the library or its export is missing; the result text is read within
  // the buffer the shell allocated.
  int GetWBXVersion(std::string& result);
  int GetWBXAppsInfo(std::string& result, size_t bufferSize = 1024 * 1024);
  int GetWBXGetTaxpayer(std::string& result, size_t bufferSize = 1024);
  int GetWBXRemovableDisk(std::string& result);
  int GetWBXInsertUpdateEvent();

  bool IsLoaded() const { return FAppsDLLHandle.IsLoaded(); }
  const std::string& LibraryPath() const { return FAppsDLLHandle.Path(); }

  // The device's drive roots and folders (trailing separators); "" when there is none.
  std::string FindPublicDrive();
  std::string GetLocalMirror();
  // The protected area's Up4t5.ini, and the old codes it carries (read once each).
  bool ProtectedFileExists();
  std::string OldZoneCode();
  std::string OldMainAppCpbm();

private:
  bool LoadAppsDll();
  std::string FindAppsDll();
  // Search step 2: false when it is skipped; else `mirror` is the mirror path ("" relative).
  bool PublicMirrorPath(std::string& mirror);
  void StartLauncher();
  std::string ReadOldCode(std::string& cache, const char* key);
  void* Export(const char* name) const;

  std::string moduleDir_;
  DynamicLibrary FAppsDLLHandle;
  std::string FPublicBF;
  std::string oldZoneCode_;
  std::string oldMainAppCpbm_;
};

}  // namespace velmora::shell
