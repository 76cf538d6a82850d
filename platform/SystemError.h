#pragma once
#include <cstdint>
#include <string>

namespace velmora {

// The system's message text for an error code: a COM result (0x8xxxxxxx) or an OS error number.
std::string SystemErrorMessage(uint32_t code);

}  // namespace velmora
