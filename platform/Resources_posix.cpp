#include "Resources.h"

namespace velmora {

// The kernel's link to the program's file reaches the very file the process was started from.
ResourceTable ResourceTable::OfProgram() { return ReadFrom("/proc/self/exe"); }

}  // namespace velmora
