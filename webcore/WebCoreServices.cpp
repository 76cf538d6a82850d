#include "WebCoreServices.h"

#include "MachineIdentity.h"
#include "Paths.h"

namespace loomhost {

const std::string& ProgramFolder() {
  static const std::string folder = velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&ProgramFolder)));
  return folder;
}

TWebCoreLog& Log() {
  static TWebCoreLog log(ProgramFolder() + "Log/");
  return log;
}

TParamStore& Store() {
  static TParamStore store(ProgramFolder(), [] { return velmora::GetMacList(); });
  return store;
}

TContextRegistry& Contexts() {
  static TContextRegistry registry;
  return registry;
}

TPageFunctions& PageFunctions() {
  static TPageFunctions functions;
  return functions;
}

}  // namespace loomhost
