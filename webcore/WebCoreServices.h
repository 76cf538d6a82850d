#pragma once
// The web core's process-wide parts that need no window: its folder, log, parameter store and
// name tables, made on first use.
#include <string>

#include "NamedRegistry.h"
#include "ParamStore.h"
#include "UserPageSettings.h"
#include "WebCoreLog.h"

namespace loomhost {

// The program folder: the folder of Loomhost.so, which ships beside the shell (trailing
// separator).
const std::string& ProgramFolder();
TWebCoreLog& Log();
TParamStore& Store();
TContextRegistry& Contexts();
TPageFunctions& PageFunctions();
// The user's own choices about pages (TUserPageSettings::DefaultFile()).
TUserPageSettings& UserSettings();

}  // namespace loomhost
