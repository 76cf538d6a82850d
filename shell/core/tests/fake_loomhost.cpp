// A library with one of the web core's exports, for the binding step's tests.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint64_t GetMainHandle() { return 42; }
