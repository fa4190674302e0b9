#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void returnLargeBlocksToSystem()
{
#if defined(__GLIBC__)
    // A fixed bound also stops the allocator from moving it (and the trim bound) later.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Returns the free pages of every pool, not only the top of the main heap.
    malloc_trim(0);
#endif
}

}  // namespace platform
