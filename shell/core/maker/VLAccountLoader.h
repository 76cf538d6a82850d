#pragma once
// The account library VLAccount: loaded at program start, its entry record found through the
// window class it registers for the program's module, released at program end.
#include "VLAccountIntf.h"

namespace velmora::shell {

// Loads VLAccount.so from the folder of the running module, else from the current folder, and
// initialises it through its entry record. Problems go to the debugger output.
void LoadVLAccount();
// Releases the library through its record and unloads it, when the shell loaded it itself.
void UnloadVLAccount();
// The library's entry record; nullptr when it is not bound.
const vlaccount::TVLAccountEntry* VLAccountEntry();

}  // namespace velmora::shell
