#include "WebCoreServices.h"

#include "MachineIdentity.h"
#include "Paths.h"

namespace loomhost {

const std::string& ProgramFolder() {
  static const std::string* folder = new std::string(
      velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&ProgramFolder))));
  return *folder;
}

// Never destroyed: the callers' threads (the shell's workers, extension modules, the maker's
// libraries) are not the web core's to stop, and may still log or read settings while the
// process exits.
TWebCoreLog& Log() {
  static TWebCoreLog* log = new TWebCoreLog(ProgramFolder() + "Log/");
  return *log;
}

TParamStore& Store() {
  static TParamStore* store = new TParamStore(ProgramFolder(), [] { return velmora::GetMacList(); });
  return *store;
}

TContextRegistry& Contexts() {
  static TContextRegistry* registry = new TContextRegistry;
  return *registry;
}

TPageFunctions& PageFunctions() {
  static TPageFunctions* functions = new TPageFunctions;
  return *functions;
}

TUserPageSettings& UserSettings() {
  static TUserPageSettings* settings = new TUserPageSettings(TUserPageSettings::DefaultFile());
  return *settings;
}

}  // namespace loomhost
