#include "FileModes.h"

#include <cstdio>

namespace velmora {

uint32_t CurrentUmask() {
  // Linux shows it in the process's status ("Umask:\t0022"); without that, the strictest answer.
  uint32_t mask = 0077;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof(line), status))
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = value & 0777;
        break;
      }
    std::fclose(status);
  }
  return mask;
}

}  // namespace velmora
