// Renders the Help Center into PNG files for looking at it: light and dark palettes, English and German, a
// written page, a generated settings page, an ASR rule page and a search. A development aid beside the
// tests, never part of the shipped program.
//
//   cvn-help-grab OUTPUT_FOLDER
#include "help/help.h"
#include "ui/help_center.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: cvn-help-grab OUTPUT_FOLDER\n");
        return 2;
    }
    // Nothing of the user's is read or written: the data folder is a temporary one.
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toLocal8Bit());
    qputenv("HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QPalette light = QApplication::palette();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;

    struct View
    {
        const char* name;
        const char* page;   // a page id, or empty for the search
        const char* search; // the query per language: English, German
        const char* search_de;
    };
    const View views[] = {
        {"welcome", "start.welcome", "", ""},    {"setting", "settings.cloud_block_level", "", ""},
        {"rule", "asr.rule-17", "", ""},         {"tab", "ui.tab-events", "", ""},
        {"overview", "ui.tab-overview", "", ""}, {"search", "", "cloud", "Überwachter"},
    };
    int written = 0;
    for (const char* lang : {"en", "de"})
    {
        qputenv("CVN_LANG", lang);
        for (const bool dark : {false, true})
        {
            QApplication::setPalette(dark ? cvn::ui::dark_palette() : light);
            cvn::ui::apply_theme(app);
            cvn::ui::HelpCenter window(cvn::help::get_registry(lang));
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return 1;
            for (const View& view : views)
            {
                if (*view.page != '\0')
                    window.open_page(view.page);
                else
                    window.open_search(
                        QString::fromUtf8(std::string_view(lang) == "de" ? view.search_de : view.search));
                QTest::qWait(50);
                const QString file = out.filePath(QStringLiteral("help-%1-%2-%3.png")
                                                      .arg(QString::fromLatin1(lang),
                                                           dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                           QString::fromLatin1(view.name)));
                if (!window.grab().save(file))
                    return 1;
                ++written;
            }
        }
    }
    std::printf("%d pictures in %s\n", written, qPrintable(out.absolutePath()));
    return 0;
}
