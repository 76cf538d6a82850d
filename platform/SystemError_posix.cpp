/*
 * Maps a result code to text. A few fixed codes get fixed messages, and codes carrying an OS error
 * number go to the C library's strerror. Anything else gets a hexadecimal fallback.
 */
#include "SystemError.h"

#include <cstdio>
#include <cstring>

namespace velmora {

std::string SystemErrorMessage(uint32_t code) {
  switch (code) {
    case 0x00000001: return "Incorrect function.";
    case 0x80004001: return "Not implemented";
    case 0x80004002: return "No such interface supported";
    case 0x80004004: return "Operation aborted";
    case 0x80004005: return "Unspecified error";
    case 0x8000FFFF: return "Catastrophic failure";
    case 0x80030001: return "Unable to perform requested operation.";
    case 0x8007000E: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057: return "The parameter is incorrect.";
    default: break;
  }
  // Results that wrap an OS error carry its number in the low word.
  if ((code & 0xFFFF0000u) == 0x80070000u) return std::strerror(static_cast<int>(code & 0xFFFF));
  // A bare OS number below 0x10000 goes straight to strerror, once the fixed cases above had their
  // chance.
  if (code < 0x10000) return std::strerror(static_cast<int>(code));
  // Anything else prints in hex; for example 0x80040000 fails both tests and gives "Unknown error
  // 0x80040000".
  char text[64];
  std::snprintf(text, sizeof(text), "Unknown error 0x%08X", code);
  return text;
}

}  // namespace velmora
