#include "help/help.h"

#include "help/sources.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace cvn::help
{
namespace
{
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_space);
}

bool is_link_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Unicode-aware lower case, so "ÜBERWACHT" finds "überwacht" (the ASCII-only helper would not).
std::string lower(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

std::string joined_keywords(const std::vector<std::string>& keywords)
{
    std::string out;
    for (const std::string& keyword : keywords)
    {
        if (!out.empty())
            out += ' ';
        out += keyword;
    }
    return out;
}

bool is_alias(std::string_view id)
{
    return std::any_of(ALIASES.begin(), ALIASES.end(), [&](const Alias& a) { return a.alias == id; });
}

std::string normalized_lang(std::string_view lang)
{
    const std::string code =
        QString::fromUtf8(lang.data(), static_cast<qsizetype>(lang.size())).trimmed().toLower().toStdString();
    if (std::find(i18n::SUPPORTED.begin(), i18n::SUPPORTED.end(), code) == i18n::SUPPORTED.end())
        throw std::invalid_argument("no help in language " + model::repr_text(lang));
    return code;
}

Registry build_for(const std::string& lang)
{
    Overlays overlays;
    SectionTexts section_texts;
    if (lang == "de")
    {
        // The overlays and the section titles come as one: when either is unusable the written pages and
        // the table of contents stay English together, never half translated.
        try
        {
            overlays = static_overlays();
            section_texts = section_texts_de();
        }
        catch (const std::exception&)
        {
            overlays.clear();
            section_texts.clear();
        }
    }
    std::vector<HelpPage> pages;
    auto collect = [&pages](std::vector<HelpPage> more) {
        pages.insert(pages.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    collect(concepts_pages());
    collect(program_pages());
    collect(settings_reference_pages(lang));
    collect(asr_reference_pages(lang));
    collect(howto_pages());
    return build_registry(std::move(pages), overlays, section_texts);
}
} // namespace

HelpPage::HelpPage(std::string id_, std::string title_, std::string section_, std::string body_md_,
                   std::vector<std::string> keywords_)
    : id(std::move(id_)), title(std::move(title_)), section(std::move(section_)), body_md(std::move(body_md_)),
      keywords(std::move(keywords_))
{
    if (id.empty() || std::any_of(id.begin(), id.end(), is_space))
        throw std::invalid_argument("invalid help id: " + model::repr_text(id));
    if (is_blank(body_md))
        throw std::invalid_argument("help page " + model::repr_text(id) + " has an empty body");
}

const std::array<SectionSpec, 9> SECTION_ORDER{{
    {"start", "Getting started", "What CVN is, what it never does, and the recommended workflow."},
    {"concepts", "Concepts", "How Microsoft Defender's protection layers work and interact."},
    {"ui", "The program tab by tab", "Every tab, menu and tray action - and what each control triggers."},
    {"settings", "Settings reference",
     "Every setting CVN can read or change: values, effects, Microsoft's recommendation, warnings and the "
     "official documentation."},
    {"asr", "ASR rules reference", "All 19 Attack Surface Reduction rules in detail, plus events and exclusions."},
    {"dialogs", "Dialogs reference", "Every dialog CVN shows, button by button."},
    {"howto", "How-to guides", "Step-by-step: harden a machine, roll out ASR safely, undo changes."},
    {"trouble", "Risks and troubleshooting", "Dangerous switches, false positives, and why a change may not stick."},
    {"glossary", "Glossary and about", "Terms explained; version, license and data-handling of CVN itself."},
}};

std::string sourced_footer(std::string_view lang)
{
    const std::string month(FACTS_VERIFIED);
    if (lang == "de")
        return "\n\n---\n\n*Die Fakten auf dieser Seite stammen aus der verlinkten Microsoft-Dokumentation (zuletzt "
               "geprüft " +
               month + "). Maßgeblich sind die verlinkten Seiten.*";
    return "\n\n---\n\n*Facts on this page come from the linked Microsoft documentation (last checked " + month +
           "). The linked pages are the authoritative source.*";
}

std::string resolve_alias(std::string_view help_id)
{
    for (const Alias& a : ALIASES)
    {
        if (a.alias == help_id)
            return std::string(a.target);
    }
    return std::string(help_id);
}

std::vector<LinkRef> find_links(std::string_view body)
{
    std::vector<LinkRef> out;
    std::size_t pos = 0;
    while ((pos = body.find("[[", pos)) != std::string_view::npos)
    {
        std::size_t end = pos + 2;
        while (end < body.size() && is_link_char(body[end]))
            ++end;
        if (end > pos + 2 && body.substr(end, 2) == "]]")
        {
            out.push_back({pos, end + 2 - pos, std::string(body.substr(pos + 2, end - pos - 2))});
            pos = end + 2;
        }
        else
        {
            ++pos;
        }
    }
    return out;
}

std::string markdown_escape(std::string_view text)
{
    static constexpr std::string_view PUNCTUATION = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text)
    {
        if (PUNCTUATION.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

Registry::Registry(std::vector<Section> sections_, std::map<std::string, HelpPage> pages_)
    : sections(std::move(sections_)), pages(std::move(pages_))
{
    build_index();
}

Registry::Registry(const Registry& other) : sections(other.sections), pages(other.pages)
{
    build_index();
}

Registry& Registry::operator=(const Registry& other)
{
    if (this != &other)
    {
        Registry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Registry::build_index()
{
    m_index.clear();
    for (const Section& section : sections)
    {
        for (const HelpPage& in_section : section.pages)
        {
            const auto it = pages.find(in_section.id);
            if (it == pages.end())
                continue;
            const HelpPage& p = it->second;
            m_index.push_back({&p, lower(p.id), lower(p.title), lower(joined_keywords(p.keywords)), lower(p.body_md)});
        }
    }
}

const HelpPage* Registry::page(std::string_view help_id) const
{
    const auto it = pages.find(resolve_alias(help_id));
    return it == pages.end() ? nullptr : &it->second;
}

std::vector<const HelpPage*> Registry::all_pages() const
{
    std::vector<const HelpPage*> out;
    out.reserve(m_index.size());
    for (const Indexed& entry : m_index)
        out.push_back(entry.page);
    return out;
}

std::map<std::string, std::string> Registry::titles() const
{
    std::map<std::string, std::string> out;
    for (const auto& [id, p] : pages)
        out.emplace(id, p.title);
    return out;
}

std::string Registry::section_title(std::string_view section_id) const
{
    for (const Section& section : sections)
    {
        if (section.id == section_id)
            return section.title;
    }
    return {};
}

std::string Registry::for_setting(std::string_view key) const
{
    const std::string id = "settings." + std::string(key);
    return pages.count(id) != 0 ? id : std::string("start.welcome");
}

std::string Registry::for_rule_guid(std::string_view guid) const
{
    if (const auto id = help_id_for_guid(guid); id && pages.count(*id) != 0)
        return *id;
    return "asr.events";
}

std::vector<const HelpPage*> Registry::search(std::string_view query, std::size_t limit) const
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList terms_q = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()))
                                    .trimmed()
                                    .toLower()
                                    .split(whitespace, Qt::SkipEmptyParts);
    if (terms_q.isEmpty() || limit == 0)
        return {};
    std::vector<std::string> terms;
    terms.reserve(static_cast<std::size_t>(terms_q.size()));
    for (const QString& term : terms_q)
        terms.push_back(term.toStdString());

    std::vector<std::pair<int, const Indexed*>> hits;
    for (const Indexed& entry : m_index)
    {
        int score = 0;
        bool every_term = true;
        for (const std::string& term : terms)
        {
            const bool in_id = entry.id.find(term) != std::string::npos;
            const bool in_title = entry.title.find(term) != std::string::npos;
            const bool in_keywords = entry.keywords.find(term) != std::string::npos;
            const bool in_body = entry.body.find(term) != std::string::npos;
            if (!(in_id || in_title || in_keywords || in_body))
            {
                every_term = false;
                break;
            }
            score += (entry.id == term ? 200 : 0) + (in_id ? 60 : 0) + (in_title ? 100 : 0) + (in_keywords ? 40 : 0) +
                     (in_body ? 10 : 0);
        }
        if (every_term && score > 0)
            hits.emplace_back(score, &entry);
    }
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->page->id < b.second->page->id;
    });
    std::vector<const HelpPage*> out;
    for (const auto& hit : hits)
    {
        if (out.size() == limit)
            break;
        out.push_back(hit.second->page);
    }
    return out;
}

std::string Registry::render_links(std::string_view body, const MakeLink& make_link) const
{
    std::string out;
    std::size_t copied = 0;
    for (const LinkRef& ref : find_links(body))
    {
        out.append(body.substr(copied, ref.offset - copied));
        const HelpPage* target = page(ref.id);
        out += make_link(ref.id, target != nullptr ? target->title : ref.id);
        copied = ref.offset + ref.length;
    }
    out.append(body.substr(copied));
    return out;
}

Registry build_registry(std::vector<HelpPage> collected, const Overlays& overlays, const SectionTexts& section_texts)
{
    std::map<std::string, HelpPage> by_id;
    std::vector<std::string> order;
    for (HelpPage& p : collected)
    {
        if (const auto it = overlays.find(p.id); it != overlays.end())
            p = HelpPage(p.id, it->second.title, p.section, it->second.body_md, p.keywords);
        if (by_id.count(p.id) != 0)
            throw RegistryError("duplicate help page id: " + p.id);
        order.push_back(p.id);
        by_id.emplace(p.id, std::move(p));
    }

    std::vector<Section> sections;
    std::set<std::string> known_sections;
    for (const SectionSpec& spec : SECTION_ORDER)
    {
        Section section{std::string(spec.id), std::string(spec.title), std::string(spec.blurb), {}};
        if (const auto it = section_texts.find(section.id); it != section_texts.end())
        {
            section.title = it->second.first;
            section.blurb = it->second.second;
        }
        for (const std::string& id : order)
        {
            const HelpPage& p = by_id.at(id);
            if (p.section == section.id)
                section.pages.push_back(p);
        }
        known_sections.insert(section.id);
        sections.push_back(std::move(section));
    }

    std::vector<std::string> problems;
    for (const std::string& id : order)
    {
        const HelpPage& p = by_id.at(id);
        if (known_sections.count(p.section) == 0)
            problems.push_back(p.id + ": unknown section " + model::repr_text(p.section));
        for (const LinkRef& ref : find_links(p.body_md))
        {
            if (by_id.count(ref.id) == 0 && !is_alias(ref.id))
                problems.push_back(p.id + ": broken link [[" + ref.id + "]]");
        }
    }
    for (const Alias& a : ALIASES)
    {
        if (by_id.count(std::string(a.target)) == 0)
            problems.push_back("alias " + model::repr_text(a.alias) + " -> missing page " + model::repr_text(a.target));
    }
    if (!problems.empty())
    {
        std::string message = "help registry validation failed:";
        for (const std::string& problem : problems)
            message += "\n  " + problem;
        throw RegistryError(message);
    }
    return Registry(std::move(sections), std::move(by_id));
}

const Registry& get_registry(std::optional<std::string_view> lang)
{
    const std::string code = lang ? normalized_lang(*lang) : i18n::current_lang();
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const Registry>> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[code];
    if (!slot)
        slot = std::make_unique<const Registry>(build_for(code));
    return *slot;
}

std::string help_id_for_rule(const model::AsrRule& rule)
{
    const std::string number = std::to_string(rule.number);
    return "asr.rule-" + std::string(number.size() < 2 ? 2 - number.size() : 0, '0') + number;
}

std::optional<std::string> help_id_for_guid(std::string_view guid)
{
    if (const auto rule = model::rule_by_guid(guid))
        return help_id_for_rule(*rule);
    return std::nullopt;
}
} // namespace cvn::help
