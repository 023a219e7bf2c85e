// Times the help search as the Help Center runs it while someone types: one search call per keystroke of a
// ten-letter word, over a whole registry. Measured against a generated registry the size the full help will
// have (92 pages of about 6 KB per language, words drawn from the shipped help of that language), and against
// the shipped registry as it is. The target: the median call at most 1.6 ms, a tenth of a 60 Hz frame.
//
//   bench_help_search [runs]
#include "help/help.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int PAGES_PER_LANGUAGE = 92;
constexpr std::size_t PAGE_BYTES = 6000;
constexpr double TARGET_MS = 1.6;

// Words of the shipped help, so the generated text has the letters, lengths and umlauts of the real one.
std::vector<std::string> vocabulary(const cvn::help::Registry& shipped)
{
    std::vector<std::string> words;
    const QRegularExpression word(QStringLiteral("[\\p{L}]{2,}"));
    for (const cvn::help::HelpPage* page : shipped.all_pages())
    {
        for (const auto& match : word.globalMatch(QString::fromStdString(page->body_md)))
            words.push_back(match.captured(0).toStdString());
    }
    return words;
}

cvn::help::Registry generated_registry(const cvn::help::Registry& shipped)
{
    const std::vector<std::string> words = vocabulary(shipped);
    std::mt19937 random(20260716); // fixed, so every run times the same text
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    const auto phrase = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += (i == 0 ? "" : " ") + words[pick(random)];
        return out;
    };
    std::vector<cvn::help::HelpPage> pages;
    for (int n = 0; n < PAGES_PER_LANGUAGE; ++n)
    {
        // The alias targets are among them, so the registry validates like the real one.
        std::string id = n == 0 ? "start.welcome" : n == 1 ? "ui.cli" : "bench.page-" + std::to_string(n);
        std::string body;
        while (body.size() < PAGE_BYTES)
        {
            body += phrase(12) + ". ";
            if (body.size() % 7 == 0)
                body += "[[start.welcome]] ";
            if (body.size() % 5 == 0)
                body += "\n\n## " + phrase(3) + "\n\n";
        }
        std::vector<std::string> keywords;
        for (int k = 0; k < 5; ++k)
            keywords.push_back(words[pick(random)]);
        const auto& section = cvn::help::SECTION_ORDER[static_cast<std::size_t>(n) % cvn::help::SECTION_ORDER.size()];
        pages.emplace_back(std::move(id), phrase(4), std::string(section.id), std::move(body), std::move(keywords));
    }
    return cvn::help::build_registry(std::move(pages));
}

struct Figures
{
    double median = 0;
    double p90 = 0;
    double max = 0;
    std::size_t calls = 0;
    std::size_t bytes = 0;
};

Figures time_typing(const cvn::help::Registry& registry, const std::string& word, int runs)
{
    const QString typed = QString::fromStdString(word);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        for (qsizetype length = 1; length <= typed.size(); ++length)
        {
            const std::string query = typed.left(length).toStdString();
            QElapsedTimer clock;
            clock.start();
            const auto hits = registry.search(query);
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            if (hits.size() > 20)
                std::abort(); // keeps the call from being optimised away
        }
    }
    std::sort(times.begin(), times.end());
    Figures f;
    f.calls = times.size();
    f.median =
        times.size() % 2 == 1 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2.0;
    f.p90 = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    f.max = times.back();
    for (const cvn::help::HelpPage* page : registry.all_pages())
        f.bytes += page->title.size() + page->body_md.size();
    return f;
}

void report(const char* what, const char* lang, const std::string& word, const cvn::help::Registry& registry, int runs)
{
    const Figures f = time_typing(registry, word, runs);
    std::printf("%-9s %s  %3zu pages %7.0f KB  typing '%s': %zu calls, median %.3f ms, p90 %.3f ms, max %.3f ms  "
                "[%s]\n",
                what, lang, registry.pages.size(), static_cast<double>(f.bytes) / 1024.0, word.c_str(), f.calls,
                f.median, f.p90, f.max, f.median <= TARGET_MS ? "target met" : "TARGET MISSED");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("help search, one call per keystroke, %d runs; target: median call <= %.1f ms\n", runs, TARGET_MS);
    const struct
    {
        const char* lang;
        std::string word; // ten letters
    } cases[] = {{"en", "protection"}, {"de", "Ausschluss"}};
    for (const auto& c : cases)
    {
        const cvn::help::Registry& shipped = cvn::help::get_registry(c.lang);
        const cvn::help::Registry generated = generated_registry(shipped);
        report("generated", c.lang, c.word, generated, runs);
        report("shipped", c.lang, c.word, shipped, runs);
    }
    return 0;
}
