// The update feed's manifest as the web core reads it: any text either reads as a manifest whose
// every file stays inside the program folder and whose version is safe in a path, or is refused.
#include <cstdlib>
#include <string>

#include "FuzzSandbox.h"
#include "Paths.h"
#include "UpdateManifest.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto manifest = loomhost::ParseUpdateManifest(std::string(reinterpret_cast<const char*>(data), size), error);
  if (!manifest) return 0;
  if (!loomhost::IsVersionText(manifest->Version)) std::abort();
  for (const auto& [path, digest] : manifest->Files)
    if (path.empty() || velmora::ContainedPath(path) != path) std::abort();
  return 0;
}
