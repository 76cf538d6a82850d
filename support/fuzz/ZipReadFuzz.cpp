// The payload archive as the installer takes it from its resource: opened, then every member
// written below a folder of its own, which nothing may leave.
#include <cstdlib>
#include <filesystem>

#include "FuzzSandbox.h"
#include "ZipRead.h"

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string jail = testing::FuzzSandbox() + "jail/";
  fs::create_directories(jail + "out/");
  try {
    TZipRead zip(testing::WriteFuzzInput("res.zip", data, size));
    zip.ExtractAllEntries(jail + "out/");
  } catch (const EZipError&) {
  }
  for (const auto& entry : fs::directory_iterator(jail))
    if (entry.path().filename() != "out") std::abort();  // a member landed outside its folder
  fs::remove_all(jail);
  return 0;
}
