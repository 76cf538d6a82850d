#pragma once
// Extension modules named in the manifest ("extendModule"/"Modules"): each is a library beside
// the program with an initialising function that receives the bridge as ILoomhost.
#include <string>

namespace velmora::shell {

// Loads the manifest's modules (JSON text; no manifest, no modules). The caller builds the action
// registry first. Errors are logged, one module's error never stops the others.
void LoadExtendModules(const std::string& manifest);
// The library of the module recorded under that name, or "".
std::string ModuleLibraryPath(const std::string& name);

}  // namespace velmora::shell
