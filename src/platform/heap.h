#pragma once

namespace cvn::platform
{
// Gives the free pages of the process heap back to the operating system. Called when the desktop program
// falls idle after background work: memory a finished worker thread freed otherwise stays mapped to the
// process for as long as it runs. Never throws.
void release_free_heap() noexcept;
} // namespace cvn::platform
