/*
 * Keeps one sandbox for the whole fuzz run. The function-local static is built on the first
 * FuzzSandbox call, and its destructor leaves the sandbox when the program exits normally.
 * WriteFuzzInput puts each input directly under that root.
 */
#include "FuzzSandbox.h"

#include <cstdio>
#include <cstdlib>

#include "Paths.h"
#include "SandboxEnvironment.h"

namespace velmora::testing {

namespace {

struct TFuzzSandbox {
  TFuzzSandbox() : root(EnterSandbox("velmora-fuzz")) {
    if (root.empty()) {
      std::perror("velmora-fuzz sandbox");
      std::abort();  // a run outside the sandbox would reach the user's own files
    }
  }
  ~TFuzzSandbox() { LeaveSandbox(root); }
  std::string root;
};

}  // namespace

const std::string& FuzzSandbox() {
  static const TFuzzSandbox sandbox;
  return sandbox.root;
}

std::string WriteFuzzInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzSandbox() + name;
  WriteFileBytes(path, {reinterpret_cast<const char*>(data), size});
  return path;
}

}  // namespace velmora::testing
