// glibc gives every thread that allocates an arena of its own and keeps what the thread freed there for
// later, even after the thread has ended; of the main heap it returns only a free top on its own.
// malloc_trim walks every arena and returns each whole free page.
#include "platform/heap.h"

#include <cstdlib> // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cvn::platform
{
void release_free_heap() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace cvn::platform
