#pragma once

#include "help/help.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The content sources the registry collects, in collection order, and the German overlays of the written
// pages. Each written source yields its English pages; the generated references take a language.
namespace cvn::help
{
// start and concepts pages.
std::vector<HelpPage> concepts_pages();
// ui and dialogs pages.
std::vector<HelpPage> program_pages();
// One page per settings-catalog row, in catalog order, in "en" or "de".
std::vector<HelpPage> settings_reference_pages(std::string_view lang);
// One page per catalog ASR rule in rule order, then the written asr pages, in "en" or "de".
std::vector<HelpPage> asr_reference_pages(std::string_view lang);
// howto, trouble and glossary pages.
std::vector<HelpPage> howto_pages();

// The About page's body: the text with {version} replaced by the program version.
std::string about_body(std::string_view text);

// The German overlay groups, one per written source.
Overlays concepts_overlays_de();
Overlays program_overlays_de();
Overlays howto_overlays_de();
// The German titles and blurbs of the nine sections.
SectionTexts section_texts_de();

// The groups merged into one map. A group that throws fails the whole merge, and so does an id that two groups
// carry (std::invalid_argument "duplicate German overlay for 'x'"): the registry then keeps every written
// page English rather than half of them.
using OverlayGroup = std::function<Overlays()>;
Overlays merge_overlays(const std::vector<OverlayGroup>& groups);
// merge_overlays over the three shipped groups.
Overlays static_overlays();
} // namespace cvn::help
