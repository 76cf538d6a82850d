#pragma once
// Products of the description whose programs are running while the user wants to install.
#include "InstallerPrompts.h"
#include "SysConfigUtils.h"

namespace velmora {

// Asks whether the running products' programs may be ended; true when installing may go on
// (nothing runs, or the user said yes and they were ended).
bool CheckRunningProducts(const TSysConfig& config, IInstallerPrompts& prompts);
// Ends every running program named by a shortcut or a start entry, waiting up to 5 s for each.
void KillRunningProducts(const TSysConfig& config);

}  // namespace velmora
