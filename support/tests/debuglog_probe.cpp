// A program that logs each plain argument as one line, as the installer's start would.
#include "f_Debuglog.h"

#include <string>

int main(int argc, char** argv) {
  velmora::ProcessDebugLog();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) continue;
    velmora::debugWriteToLog(arg == "<empty>" ? "" : arg);
  }
  return 0;
}
