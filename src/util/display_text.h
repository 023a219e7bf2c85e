#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from the program's own files (snapshot labels, change-log descriptions and values, learning session
// texts) are anyone's with the user's rights to write: a listing shows each of them shortened, so a planted
// label of many megabytes cannot stall or flood it. The files themselves are never rewritten for it.
namespace cvn::util
{
// The most code points of one such field a listing shows.
inline constexpr std::size_t DISPLAY_TEXT_MAX = 400;

// The text whole when it has at most max code points; otherwise its first max code points followed by the visible
// mark "… (N more characters)" in the active language. Cuts only between code points (an invalid byte counts as
// one); escaping for the terminal stays the printer's. Thread-safe; never throws but for memory.
std::string shorten_for_display(std::string_view text, std::size_t max = DISPLAY_TEXT_MAX);
} // namespace cvn::util
