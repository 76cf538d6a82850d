// The background updater's list that every program of the maker shares: loaded with its clean-up
// rules, then re-read as it is before a program registers, counts a start and the list is saved.
// Entries naming /bin/sh survive the clean-up, since that program exists.
#include "FuzzSandbox.h"
#include "Paths.h"
#include "f_VelmorabgupDispatch.h"

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = testing::WriteFuzzInput(VelmorabgupFileName, data, size);
  TVelmorabgupDispatch dispatch(file);
  WriteFileBytes(file, {reinterpret_cast<const char*>(data), size});
  const std::string exe = "/bin/sh";
  dispatch.RegisterVelmorabgup(exe, "03350100030000");
  dispatch.EncreaseTimes(exe);
  return 0;
}
