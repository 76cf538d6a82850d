#pragma once
// The links the installer made for the main product, with the desktop entries beside them.
#include <string>

#include "RemovalNotes.h"
#include "f_UninstallCfg.h"

namespace velmora {

// Removes each recorded link (`title`.lnk in the desktop folder, or in the program menu below
// programDir) and then its desktop entry (`title`.desktop beside it, or in the desktop's
// applications folder below programDir), and the program-menu subfolders left empty. A pair is
// the installation's when its desktop entry starts the program in `installDir`; a title or folder
// that would lead elsewhere, or a pair that starts something else, is left and noted.
void RemoveShortcuts(const TUninstallCfg& record, const std::string& installDir, const TRemovalNotes& note);

}  // namespace velmora
