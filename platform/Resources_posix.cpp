#include "Resources.h"
#include "StarterProgram.h"

namespace velmora {

// The kernel's link to the program's file reaches the very file the process was started from (or
// the start-up part's, when it handed its file over).
ResourceTable ResourceTable::OfProgram() { return ReadFrom(ProgramResourceFile()); }

}  // namespace velmora
