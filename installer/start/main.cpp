// Instoria's start-up part: the file the user starts. It needs nothing beyond a desktop's base
// (the C and C++ libraries and zlib): it unpacks the windowed installer with its runtime into the
// working folder and becomes that installer, with the same switches and exit code.
#include <cstdio>
#include <cstring>

#include "Paths.h"
#include "RuntimeUnpack.h"
#include "StarterProgram.h"

int main() {
  const velmora::TUnpackedRuntime runtime = velmora::UnpackRuntime(velmora::ProgramPath());
  std::string error = runtime.error;
  if (error.empty()) {
    const int code = velmora::RunOnBehalf(runtime.program, velmora::CommandLineArgs(), runtime.workDir);
    error = runtime.program + ": " + std::strerror(code);
  }
  std::fprintf(stderr, "安装程序无法启动: %s\n", error.c_str());
  return -1;  // the installer's own exit code (all bits set)
}
