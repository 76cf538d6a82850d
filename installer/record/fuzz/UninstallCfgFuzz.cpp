// An uninstall record as the product's uninstall program loads it.
#include "FuzzSandbox.h"
#include "f_UninstallCfg.h"

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TUninstallCfg cfg{TUninstallCfg::Empty{}};
  cfg.LoadFromFile(testing::WriteFuzzInput("uninstall.dat", data, size));
  return 0;
}
