// The stand-in's reader of PowerShell literals and commands: whatever the program sends it, it must refuse
// with its parse error, never crash.
#include "harness_main.h"
#include "ps_literal.h"

namespace
{
void ps_literal(std::string_view bytes)
{
    using namespace cvn::sim;
    for (ParseMode mode : {ParseMode::Expression, ParseMode::Argument})
    {
        try
        {
            (void)to_text(parse_value(bytes, mode));
        }
        catch (const PsParseError&)
        {}
    }
    try
    {
        (void)parse_command(bytes);
    }
    catch (const PsParseError&)
    {}
}
} // namespace

CVN_FUZZ_TARGET(ps_literal)
