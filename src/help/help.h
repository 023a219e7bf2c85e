#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::model
{
struct AsrRule;
}

// The offline help: the page model, the registry that assembles every page of one language, validates the
// cross-references, and answers lookups and ranked searches. No GUI here; the Help Center renders what the
// registry returns.
namespace cvn::help
{
// One help page. The constructor refuses an id that is empty or holds a blank ("invalid help id: 'x'") and a
// body that is empty or blank ("help page 'x' has an empty body"), both as std::invalid_argument.
struct HelpPage
{
    HelpPage(std::string id, std::string title, std::string section, std::string body_md,
             std::vector<std::string> keywords = {});

    std::string id; // stable, dot-separated, lower case: "settings.cloud_block_level"
    std::string title;
    std::string section;               // one of SECTION_ORDER's ids
    std::string body_md;               // Markdown with [[help_id]] cross-references
    std::vector<std::string> keywords; // for search only
};

struct Section
{
    std::string id;
    std::string title;
    std::string blurb;
    std::vector<HelpPage> pages; // in collection order
};

struct SectionSpec
{
    std::string_view id;
    std::string_view title;
    std::string_view blurb;
};
// The nine sections in table-of-contents order, with their English titles and blurbs.
extern const std::array<SectionSpec, 9> SECTION_ORDER;

// The month the sourced facts were last compared with Microsoft's documentation.
inline constexpr std::string_view FACTS_VERIFIED = "2026-07";
// The footer of every page whose statements come from Microsoft's documentation, in "en" or "de" (any other
// code gives the English one): a blank line, a rule and one italic line naming FACTS_VERIFIED.
std::string sourced_footer(std::string_view lang);

struct Alias
{
    std::string_view alias;
    std::string_view target;
};
inline constexpr std::array<Alias, 3> ALIASES{{
    {"index", "start.welcome"},
    {"start", "start.welcome"},
    {"cli", "ui.cli"},
}};
// The page id an alias stands for, or the id itself.
std::string resolve_alias(std::string_view help_id);

// A registry that cannot be built: a duplicate page id or failed validation; what() names every problem.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Every page of one language, grouped into the nine sections. Immutable once built; every member function
// is safe from any thread. Page pointers stay valid for the registry's life.
class Registry
{
public:
    Registry(std::vector<Section> sections, std::map<std::string, HelpPage> pages);
    // The search index points into pages: a copy indexes its own pages, a move keeps the map's nodes.
    Registry(const Registry& other);
    Registry& operator=(const Registry& other);
    Registry(Registry&&) noexcept = default;
    Registry& operator=(Registry&&) noexcept = default;

    std::vector<Section> sections;         // the nine, in SECTION_ORDER order
    std::map<std::string, HelpPage> pages; // by id

    // The page for an id after alias mapping; nullptr when there is none.
    const HelpPage* page(std::string_view help_id) const;
    // Every page in table-of-contents order.
    std::vector<const HelpPage*> all_pages() const;
    // Page id -> title.
    std::map<std::string, std::string> titles() const;
    // The title of the section with this id; empty when there is none.
    std::string section_title(std::string_view section_id) const;
    // "settings.<key>" when that page exists, else "start.welcome".
    std::string for_setting(std::string_view key) const;
    // The page of the catalog rule with this GUID (any spelling) when it exists, else "asr.events".
    std::string for_rule_guid(std::string_view guid) const;
    // Pages ranked for the query (case-insensitive, Unicode-aware): per term 200 when it equals the id, 60
    // when the id contains it, 100 for the title, 40 for the keywords, 10 for the body. Only pages holding
    // every term are kept; best score first, ties by id; at most limit pages. Blank query: none.
    std::vector<const HelpPage*> search(std::string_view query, std::size_t limit = 20) const;

    // The body with every [[help_id]] replaced by make_link(help_id, title); the title is the target page's
    // (after alias mapping) or, for a missing target, the id itself.
    using MakeLink = std::function<std::string(const std::string& help_id, const std::string& title)>;
    std::string render_links(std::string_view body_md, const MakeLink& make_link) const;

private:
    struct Indexed
    {
        const HelpPage* page;
        std::string id, title, keywords, body; // lower-cased
    };
    std::vector<Indexed> m_index; // in all_pages order
    void build_index();
};

// A German title and body laid over the English page with the same id.
struct Overlay
{
    std::string title;
    std::string body_md;
};
using Overlays = std::map<std::string, Overlay>;
// Section id -> (title, blurb), used in place of SECTION_ORDER's English texts where present.
using SectionTexts = std::map<std::string, std::pair<std::string, std::string>>;

// Builds a registry from collected pages: overlays replace title and body (id, section and keywords stay),
// pages are grouped by section in collection order, and everything is validated. Throws RegistryError for
// "duplicate help page id: x" and for "help registry validation failed:" followed by one indented line per
// problem (an unknown section, a broken link, an alias to a missing page); std::invalid_argument for an
// overlay with a blank body.
Registry build_registry(std::vector<HelpPage> pages, const Overlays& overlays = {},
                        const SectionTexts& section_texts = {});

// The shipped registry of a language ("en" or "de", any case; the active program language when absent),
// built on first request and cached for the life of the process. Thread-safe. Throws std::invalid_argument
// for another code and RegistryError (or std::invalid_argument) when the content is broken.
const Registry& get_registry(std::optional<std::string_view> lang = std::nullopt);

// "asr.rule-" and the rule number in two digits: "asr.rule-02".
std::string help_id_for_rule(const model::AsrRule& rule);
// That id for a catalog rule's GUID (any spelling); absent for a GUID outside the catalog.
std::optional<std::string> help_id_for_guid(std::string_view guid);

// Every [[help_id]] reference in a body, in order: two opening brackets, one or more of a-z, 0-9, "_", "."
// and "-", two closing brackets. Each entry is (offset of the first bracket, length, id).
struct LinkRef
{
    std::size_t offset;
    std::size_t length;
    std::string id;
};
std::vector<LinkRef> find_links(std::string_view body_md);

// The text with every ASCII punctuation character backslash-escaped, so it renders literally wherever it is
// placed in Markdown (a search query, a title in a link): no emphasis, no link, no HTML, no autolink.
std::string markdown_escape(std::string_view text);
} // namespace cvn::help
