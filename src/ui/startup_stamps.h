#pragma once

namespace cvn::ui
{
// Test builds only (CVN_TEST and CVN_GUI_STAMPS set): writes "cvn-stamp {what} {ms}" to standard error, the
// milliseconds counted from the first stamp, so the start-up benchmark can time the event loop's start, the
// first paint and the first state shown. Does nothing otherwise. GUI thread only.
void startup_stamp(const char* what);
} // namespace cvn::ui
