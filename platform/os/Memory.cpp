/*
 * On glibc, asks the allocator to release free heap memory; elsewhere does nothing.
 */
#include "platform/os/Memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform::os {

void returnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace platform::os
