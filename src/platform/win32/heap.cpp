#include "platform/heap.h"

namespace cvn::platform
{
void release_free_heap() noexcept
{
    // The C runtime allocates from the one process heap, which all threads share and which decommits free
    // pages by its own thresholds: there are no per-thread arenas to give back.
}
} // namespace cvn::platform
