#pragma once
// Extension modules named in the manifest ("extendModule"/"Modules"): each is a library beside
// the program with an initialising function that receives the bridge as ILoomhost.
#include <string>

#include "ModuleTable.h"

namespace velmora::shell {

// Loads the manifest's modules (JSON text; no manifest, no modules); builds the action registry
// and starts its worker first when that has not happened. Errors are logged, one module's error
// never stops the others.
void LoadExtendModules(const std::string& manifest);

}  // namespace velmora::shell
