#pragma once
// What every fuzz program shares: one sandbox for the whole run (see SandboxEnvironment.h), so
// that a parser which reads or writes files never reaches the user's own.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::testing {

// The run's sandbox root (trailing separator): made and entered on first use, removed when the
// program ends normally. Fuzz programs call it from LLVMFuzzerInitialize, before any code reads
// the environment.
const std::string& FuzzSandbox();

// Writes one input as the file `name` in the sandbox and returns its path.
std::string WriteFuzzInput(const std::string& name, const uint8_t* data, size_t size);

}  // namespace velmora::testing
