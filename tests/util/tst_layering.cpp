// cvn-test-label: unit
// The layers as the code is drawn: each folder may include only from the layers below it, the platform files
// only from the platform, and nothing below the front ends pulls in Qt's GUI modules. A wrong include is
// found here, in the file that broke the rule, before it becomes a dependency cycle.
#include "test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace
{
struct Rule
{
    const char* folder;    // below src/, with a trailing slash, or a file-name prefix at the top
    QStringList forbidden; // include prefixes inside src/
};

const QList<Rule>& rules()
{
    static const QList<Rule> list{
        {"model/", {"backend/", "util/", "platform/", "controller", "i18n", "help/", "cli/", "ui/"}},
        {"platform/", {"model/", "backend/", "util/", "controller", "i18n", "help/", "cli/", "ui/"}},
        // The development counterparts read the stand-in's machine file through the one bounded JSON reader;
        // the Windows files stay free of it.
        {"platform/win32/", {"json.h"}},
        {"util/", {"backend/", "controller", "help/", "cli/", "ui/"}},
        {"backend/", {"controller", "help/", "cli/", "ui/"}},
        {"help/", {"controller", "cli/", "ui/"}},
        {"controller", {"cli/", "ui/"}},
        {"i18n", {"controller", "cli/", "ui/"}},
        {"cli/", {"ui/"}},
    };
    return list;
}

// Qt modules the core and the command line must never need.
const QRegularExpression& gui_include()
{
    static const QRegularExpression pattern(
        "^\\s*#\\s*include\\s*<(QtWidgets|QtGui|QtSvg|QWidget|QApplication|QGuiApplication|QDialog|QMainWindow|"
        "QPainter|QIcon|QPixmap|QColor|QPalette|QFont)\\b",
        QRegularExpression::MultilineOption);
    return pattern;
}

// Every project include of one file: the text between the quotes.
QStringList project_includes(const QString& text)
{
    static const QRegularExpression pattern("^\\s*#\\s*include\\s*\"([^\"]+)\"", QRegularExpression::MultilineOption);
    QStringList out;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// The includes of a file below src/ that its layer forbids, as "file includes x".
QStringList forbidden_includes(const QString& relative, const QStringList& includes)
{
    QStringList out;
    for (const Rule& rule : rules())
    {
        if (!relative.startsWith(QLatin1String(rule.folder)))
            continue;
        for (const QString& include : includes)
        {
            for (const QString& prefix : rule.forbidden)
            {
                if (include.startsWith(prefix))
                    out << relative + " includes " + include;
            }
        }
    }
    return out;
}

QString read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

class TestLayering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void includes_follow_the_layers()
    {
        const QString src = QStringLiteral(CVN_SOURCE_DIR "/src/");
        int files = 0;
        QStringList broken;
        for (QDirIterator it(src, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        {
            const QString path = it.next();
            const QString relative = path.mid(src.size());
            const QString text = read(path);
            ++files;
            broken << forbidden_includes(relative, project_includes(text));
            // The desktop program's entry and the build step that renders its icon belong to the GUI front end.
            const bool front_end_gui =
                relative.startsWith("ui/") || relative == "main.cpp" || relative == "render_ico.cpp";
            if (!front_end_gui && gui_include().match(text).hasMatch())
                broken << relative + " includes a Qt GUI module";
            if (relative.startsWith("platform/win32/") && text.contains(QRegularExpression("#\\s*include\\s*<Q")))
                broken << relative + " uses Qt (the Windows platform files stay Qt-free)";
        }
        QVERIFY2(files > 100, "the scan did not find the source tree");
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    }

    // The scan itself: each rule catches its kind of include.
    void the_rules_catch_what_they_forbid_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("include");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("util on backend") << "util/changelog.h"
                                         << "backend/actions.h" << false;
        QTest::addRow("util on model") << "util/changelog.h"
                                       << "model/repr.h" << true;
        QTest::addRow("backend on controller") << "backend/tamper.cpp"
                                               << "controller.h" << false;
        QTest::addRow("backend on util") << "backend/tamper.cpp"
                                         << "util/app_data.h" << true;
        QTest::addRow("model on util") << "model/profiles.cpp"
                                       << "util/atomic_file.h" << false;
        QTest::addRow("win32 platform on json") << "platform/win32/x.cpp"
                                                << "json.h" << false;
        QTest::addRow("posix platform on json") << "platform/posix/x.cpp"
                                                << "json.h" << true;
        QTest::addRow("posix platform on util") << "platform/posix/x.cpp"
                                                << "util/paths.h" << false;
        QTest::addRow("cli on ui") << "cli/main.cpp"
                                   << "ui/theme.h" << false;
        QTest::addRow("cli on controller") << "cli/main.cpp"
                                           << "controller.h" << true;
    }
    void the_rules_catch_what_they_forbid()
    {
        QFETCH(QString, file);
        QFETCH(QString, include);
        QFETCH(bool, allowed);
        const bool ok = forbidden_includes(file, {include}).isEmpty();
        QCOMPARE(ok, allowed);
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
