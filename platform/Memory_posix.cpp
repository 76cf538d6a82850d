#include "Memory.h"

#include <malloc.h>

namespace velmora {

void ReuseLargeAllocations() {
#ifdef __GLIBC__
  // The largest threshold glibc takes on 64 bits; a fixed threshold also ends its own adjustment.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

}  // namespace velmora
