#include "util/display_text.h"

#include "i18n.h"
#include "model/text.h"

namespace cvn::util
{
std::string shorten_for_display(std::string_view text, std::size_t max)
{
    // Cheap for a short text, and linear for a long one: nothing past the cut is decoded, only counted.
    std::size_t at = 0;
    std::size_t kept = 0;
    while (at < text.size() && kept < max)
    {
        at += model::decode_utf8_at(text, at).length;
        ++kept;
    }
    if (at >= text.size())
        return std::string(text);
    std::size_t rest = 0;
    for (std::size_t i = at; i < text.size(); i += model::decode_utf8_at(text, i).length)
        ++rest;
    return std::string(text.substr(0, at)) +
           model::fill(i18n::tr("… ({n} more characters)"), {{"n", std::to_string(rest)}});
}
} // namespace cvn::util
