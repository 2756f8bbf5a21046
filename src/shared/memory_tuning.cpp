#include "shared/memory_tuning.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orbanix {

void tuneAllocatorForCatalogs() {
#if defined(__GLIBC__)
    // The largest value the C library accepts; a fixed value also stops it from moving the bound itself.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // A catalog of 200,000 titles takes about 200 MB; keep that much free memory before returning any.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

} // namespace orbanix
