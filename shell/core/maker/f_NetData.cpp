/*
 * Loads the network-data library once per process and initialises its main interface with a
 * configuration converted to UTF-16. MainInterface works under a mutex. It keeps the loaded
 * library in a heap object that is never freed, and it asks the export for the interface on every
 * call.
 */
#include "f_NetData.h"

#include <mutex>

#include "DynamicLibrary.h"
#include "NetDataFrameWorkIntf.h"
#include "Paths.h"
#include "Text.h"

namespace velmora::shell {

namespace {

const std::string kLibrary = LibraryFileName("NetDataFrameWork.dll");

// The main interface, the library loaded on first need and kept for the process.
netdata::INetDataFrameWork* MainInterface(const std::string& programDir) {
  static std::mutex lock;
  static DynamicLibrary* library = nullptr;  // never unloaded
  std::lock_guard<std::mutex> guard(lock);
  if (!library) {
    const std::string dir = IncludeTrailingPathDelimiter(programDir);
    // The program folder is preferred; the FetchData copy is used only when the program folder has
    // none, and it is not checked before loading.
    const std::string path = FileExists(dir + kLibrary) ? dir + kLibrary : dir + "FetchData/" + kLibrary;
    DynamicLibrary loaded = DynamicLibrary::Load(path);
    if (!loaded.IsLoaded()) return nullptr;
    // A failed load leaves library null, so a later call tries the load again.
    library = new DynamicLibrary(std::move(loaded));
  }
  auto* get = library->Bind<netdata::TGetNetDataFrameWork>("GetNetDataFrameWork");
  netdata::INetDataFrameWork* frameWork = nullptr;
  // A missing export leaves frameWork null, and initialize then answers false.
  if (get) get(&frameWork);
  return frameWork;
}

}  // namespace

bool TNetData::initialize(const std::string& sConfigs) {
  netdata::INetDataFrameWork* frameWork = MainInterface(programDir_);
  return frameWork && frameWork->initialize(Utf8ToUtf16(sConfigs).c_str());
}

void InitNetData(const std::string& programDir) {
  // Only a copy in the program folder triggers this; a library found only in FetchData is not
  // initialised here.
  if (FileExists(IncludeTrailingPathDelimiter(programDir) + kLibrary)) TNetData(programDir).initialize("");
}

}  // namespace velmora::shell
