// The written howto, trouble and glossary pages (English); their German overlays are in de/howto_de.cpp.
#include "help/sources.h"

#include "model/product.h"
#include "model/text.h"

namespace cvn::help
{
namespace
{
// The About body carries a {version} placeholder. It has to go through about_body before it
// becomes a page, or the braces would appear in the text as they are.
constexpr std::string_view ABOUT =
    R"(Corvane (CVN) is freeware, with its full functionality; there is no paid edition. Version: {version}.

## What CVN stores

Everything lives in your own data folder, `%LOCALAPPDATA%\Corvane`:

| File | What it holds |
| --- | --- |
| `config.json` | the language and the remembered view (window size, column widths, sub-tabs) |
| `changelog.jsonl` | one line per change CVN made, the source of the [[ui.tab-history]] |
| `backups\` | the snapshots taken before every apply |
| `cvn.log` | the program's log |
| `learning.json` | a running learning phase, while there is one |
| `tamper_observed.json` | the settings found guarded by Tamper Protection on this machine |

An elevated change writes its result into a folder under the Windows temp folder that only administrators can change; CVN removes it after reading. Reports, profiles and scripts you export go where you save them. Nothing else is written, and nothing leaves the machine.

## Network

CVN makes exactly one kind of network request, and only when you choose the update check in the Help menu: one HTTPS request for the number of the latest published version on the publisher's web site. Nothing is sent about you or this machine, and nothing is downloaded or installed.)";
} // namespace

// Fills {version} in any text with model::PROGRAM_VERSION through model::fill. Because the text is
// a parameter, any other body with the same placeholder can be filled the same way.
std::string about_body(std::string_view text)
{
    return model::fill(text, {{"version", std::string(model::PROGRAM_VERSION)}});
}

std::vector<HelpPage> howto_pages()
{
    std::vector<HelpPage> pages;
    // The page belongs to the glossary section. Its keywords let search find it by "license" or
    // "privacy", words its body does not contain.
    pages.emplace_back("glossary.about", "About Corvane", "glossary", about_body(ABOUT),
                       std::vector<std::string>{"about", "version", "license", "privacy", "publisher"});
    return pages;
}
} // namespace cvn::help
