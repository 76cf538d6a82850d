// The install description as the installer loads it from its working folder, then the install
// folder applied to every product.
#include "FuzzSandbox.h"
#include "SysConfigUtils.h"

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string work = testing::FuzzSandbox();
  TSysConfig cfg(work);
  cfg.SetAppPath(work);
  cfg.LoadFromFile(testing::WriteFuzzInput("syscfg.xml", data, size));
  cfg.SetInstallPath(work + "install/");
  return 0;
}
