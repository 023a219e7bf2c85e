// cvn-test-label: gui
// What every window shares: the look, the background worker, the view-state store, the tables and their
// remembered column widths, groups, the coloured tab bar and the value texts.
#include "ui/background_task.h"
#include "ui/widgets/theme.h"
#include "ui/ui_state.h"
#include "ui/widgets/colored_tabs.h"
#include "ui/widgets/sections.h"
#include "ui/widgets/tables.h"

#include "backend/powershell.h"
#include "cvn_test.h"
#include "i18n.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

using namespace cvn;

namespace
{
struct NotAStandardError
{};

class CustomError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

json read_json(const std::filesystem::path& path)
{
    return json::parse(test::read_file(path), nullptr, false);
}

// The inode of a file: an atomic replace gives the file a new one, so an unchanged inode means no write.
ino_t inode_of(const std::filesystem::path& path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Drags the right edge of a header section by dx pixels, as a user does with the mouse.
void drag_section_edge(QHeaderView* header, int section, int dx)
{
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const QPoint start(edge, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(header->viewport(), start + QPoint(dx / 2, 0));
    QTest::mouseMove(header->viewport(), start + QPoint(dx, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, start + QPoint(dx, 0));
}

QPalette palette_with(const QColor& window, const QColor& text)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    return p;
}
} // namespace

class TestUiShared : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::DataFolder> m_folder;
    test::TmpDir m_tmp;
    QPalette m_palette;

    std::filesystem::path config_file() const { return m_folder->path() / "Corvane" / "config.json"; }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("CVN_LANG", "en");
        m_palette = QApplication::palette();
    }
    void init() { m_folder = std::make_unique<test::DataFolder>(); }
    void cleanup()
    {
        ui::ui_state().reset();
        QApplication::setPalette(m_palette);
        m_folder.reset();
    }

    // ---- BackgroundTask -----------------------------------------------------------------------------------

    void background_task_failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("text_holds");
        QTest::addRow("standard exception") << "runtime" << QStringList{"boom", "std::runtime_error"};
        QTest::addRow("program exception") << "powershell" << QStringList{"no shell", "cvn::backend::PowerShellError"};
        QTest::addRow("derived type") << "custom" << QStringList{"odd", "CustomError"};
        QTest::addRow("not a std::exception") << "int" << QStringList{"unknown exception"};
        QTest::addRow("not a std::exception, a struct") << "struct" << QStringList{"unknown exception"};
    }
    void background_task_failures()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, text_holds);
        const std::string k = kind.toStdString();
        auto* task = new ui::BackgroundTask(
            [k]() -> QVariant {
                if (k == "runtime")
                    throw std::runtime_error("boom");
                if (k == "powershell")
                    throw backend::PowerShellError("no shell");
                if (k == "custom")
                    throw CustomError("odd");
                if (k == "int")
                    throw 42;
                throw NotAStandardError{};
            },
            this);
        QSignalSpy done(task, &ui::BackgroundTask::done);
        QSignalSpy failed(task, &ui::BackgroundTask::failed);
        task->start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QVERIFY(task->wait(5000));
        QCOMPARE(done.count(), 0);
        const QString text = failed.at(0).at(0).toString();
        for (const QString& part : text_holds)
            QVERIFY2(text.contains(part), qPrintable(text));
        delete task;
    }

    void background_task_after_failures_keeps_working()
    {
        // The process survives a failing task and the next one delivers its result on the GUI thread.
        auto* failing = new ui::BackgroundTask([]() -> QVariant { throw 7; }, this);
        QSignalSpy failed(failing, &ui::BackgroundTask::failed);
        failing->start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        failing->wait();

        const std::vector<int> input{1, 2, 3};
        auto* task = new ui::BackgroundTask([input] { return QVariant(input[0] + input[1] + input[2]); }, this);
        Qt::HANDLE receiver_thread = nullptr;
        connect(task, &ui::BackgroundTask::done, this, [&] { receiver_thread = QThread::currentThreadId(); });
        QSignalSpy done(task, &ui::BackgroundTask::done);
        task->start();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        QCOMPARE(done.at(0).at(0).toInt(), 6);
        QCOMPARE(receiver_thread, QThread::currentThreadId());
        task->wait();
        delete failing;
        delete task;
    }

    void background_task_cancel_reaches_the_work()
    {
        // cancel() raises the flag the PowerShell runner of the worker thread watches.
        auto* task = new ui::BackgroundTask(
            [] {
                const auto start = std::chrono::steady_clock::now();
                while (!backend::current_cancel_flag()->cancelled())
                {
                    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
                        return QVariant(QStringLiteral("never cancelled"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return QVariant(QStringLiteral("cancelled"));
            },
            this);
        QSignalSpy done(task, &ui::BackgroundTask::done);
        task->start();
        QVERIFY(!task->is_cancelled());
        task->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("cancelled"));
        delete task; // waits for the finished thread
    }

    // ---- The view-state store -----------------------------------------------------------------------------

    void ui_state_debounces_a_burst_into_one_write()
    {
        ui::UiState store;
        store.save("window.size", json::array({900, 700}));
        QTest::qWait(500);
        store.save("window.size", json::array({910, 710}));
        store.save("subtab.events", 2);
        QTest::qWait(500);
        // 1000 ms after the first save: a timer that did not restart would have written by now.
        QVERIFY(!std::filesystem::exists(config_file()));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(config_file()), 3000);
        const ino_t written = inode_of(config_file());
        const json config = read_json(config_file());
        QCOMPARE(q(config.dump()), q(json::parse("{\"ui\":{\"subtab.events\":2,\"window.size\":[910,710]}}").dump()));
        QVERIFY(!store.has_pending());
        QTest::qWait(ui::UiState::SAVE_DELAY_MS + 200);
        QCOMPARE(inode_of(config_file()), written);
    }

    void ui_state_flush_keeps_the_other_keys()
    {
        write_bytes(config_file(), "{\"language\": \"de\", \"future\": [1, 2], \"ui\": {\"help.size\": [800, 600]}}");
        ui::UiState store;
        store.save("columns.history", json::array({120, 80}));
        QVERIFY(store.flush());
        const json config = read_json(config_file());
        QCOMPARE(q(config.value("language", "")), QStringLiteral("de"));
        QCOMPARE(q(config["future"].dump()), QStringLiteral("[1,2]"));
        QCOMPARE(q(config["ui"].dump()), QStringLiteral("{\"help.size\":[800,600],\"columns.history\":[120,80]}"));
        // Two-space indentation, as the file is written everywhere.
        QVERIFY(test::read_file(config_file()).find("\n  \"language\"") != std::string::npos);
        QVERIFY(store.flush()); // nothing queued, nothing to do
    }

    void ui_state_ignores_saves_while_restoring()
    {
        ui::UiState store;
        {
            const ui::UiState::Restoring outer(store);
            {
                const ui::UiState::Restoring inner(store);
                store.save("window.pos", json::array({1, 2}));
            }
            QVERIFY(store.is_restoring());
            store.save("window.pos", json::array({3, 4}));
        }
        QVERIFY(!store.is_restoring());
        QVERIFY(!store.has_pending());
        QVERIFY(store.flush());
        QVERIFY(!std::filesystem::exists(config_file()));
    }

    void ui_state_leaves_an_unreadable_file_alone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("not JSON") << QByteArray("{\"language\": \"de\", \"ui\": ");
        QTest::addRow("a list") << QByteArray("[\"language\", \"de\"]");
        QTest::addRow("not UTF-8 text") << QByteArray("\xff\xfe{\x00");
    }
    void ui_state_leaves_an_unreadable_file_alone()
    {
        QFETCH(QByteArray, bytes);
        const std::string original = bytes.toStdString();
        write_bytes(config_file(), original);
        ui::UiState store;
        QCOMPARE(q(store.load().dump()), QStringLiteral("{}"));
        store.reset();
        QCOMPARE(test::read_file(config_file()), original);
        // A save is kept queued instead of replacing the file that still holds the language.
        store.save("window.maximized", true);
        QVERIFY(!store.flush());
        QVERIFY(store.has_pending());
        QCOMPARE(test::read_file(config_file()), original);
        // Once the file is sound again, the next flush delivers.
        write_bytes(config_file(), "{\"language\": \"de\"}");
        QVERIFY(store.flush());
        QCOMPARE(q(read_json(config_file()).dump()),
                 QStringLiteral("{\"language\":\"de\",\"ui\":{\"window.maximized\":true}}"));
    }

    void ui_state_reset_drops_only_the_view()
    {
        write_bytes(config_file(), "{\"language\": \"de\", \"ui\": {\"window.size\": [900, 700]}}");
        ui::UiState store;
        store.save("subtab.events", 1);
        store.reset();
        QVERIFY(!store.has_pending());
        QCOMPARE(q(read_json(config_file()).dump()), QStringLiteral("{\"language\":\"de\"}"));
        QTest::qWait(ui::UiState::SAVE_DELAY_MS + 200);
        QCOMPARE(q(read_json(config_file()).dump()), QStringLiteral("{\"language\":\"de\"}"));
        // Without a file, reset creates none.
        std::filesystem::remove(config_file());
        store.reset();
        QVERIFY(!std::filesystem::exists(config_file()));
    }

    void ui_state_reads_what_is_usable()
    {
        write_bytes(config_file(), "{\"ui\": [1, 2]}");
        ui::UiState store;
        QCOMPARE(q(store.load().dump()), QStringLiteral("{}"));
        QCOMPARE(q(store.get("window.size", json::array({1, 1})).dump()), QStringLiteral("[1,1]"));
        // What is queued but not yet written already counts.
        store.save("window.size", json::array({640, 480}));
        QCOMPARE(q(store.get("window.size").dump()), QStringLiteral("[640,480]"));
    }

    void persist_subtabs_restores_and_saves_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("restored");
        QTest::addRow("in range") << "2" << 2;
        QTest::addRow("out of range") << "7" << 0;
        QTest::addRow("negative") << "-1" << 0;
        QTest::addRow("not an integer") << "\"2\"" << 0;
        QTest::addRow("fraction") << "1.5" << 0;
        QTest::addRow("nothing stored") << "" << 0;
    }
    void persist_subtabs_restores_and_saves()
    {
        QFETCH(QString, stored);
        QFETCH(int, restored);
        if (!stored.isEmpty())
            write_bytes(config_file(), "{\"ui\": {\"subtab.events\": " + stored.toStdString() + "}}");
        QTabWidget tabs;
        for (const char* label : {"Threats", "ASR", "CFA", "Network Protection"})
            tabs.addTab(new QWidget, QString::fromLatin1(label));
        ui::ui_state().persist_subtabs(&tabs, "events");
        QCOMPARE(tabs.currentIndex(), restored);
        QVERIFY(!ui::ui_state().has_pending());
        // The user switches and quits at once: the shutdown flush still stores the new index.
        QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(3).center());
        QCOMPARE(tabs.currentIndex(), 3);
        QVERIFY(ui::ui_state().flush());
        QCOMPARE(q(read_json(config_file())["ui"]["subtab.events"].dump()), QStringLiteral("3"));
    }

    // ---- Tables -------------------------------------------------------------------------------------------

    void make_table_is_the_program_table()
    {
        std::unique_ptr<QTableWidget> table(ui::make_table({"Time", "Setting", "Result"}));
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Setting"));
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QVERIFY(!table->horizontalHeader()->sectionsMovable());
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(table->alternatingRowColors());
        QVERIFY(!table->showGrid());
        QVERIFY(!table->verticalHeader()->isVisible());
        QCOMPARE(table->verticalHeader()->defaultSectionSize(), 26);
        QVERIFY(!table->wordWrap());
        std::unique_ptr<QTableWidget> fixed(ui::make_table({"A", "B"}, false));
        QVERIFY(!fixed->horizontalHeader()->stretchLastSection());
    }

    void a_dragged_column_width_survives_a_rebuild()
    {
        const QStringList headers{"Mode", "Time", "Rule", "Path"};
        int dragged = 0;
        {
            std::unique_ptr<QTableWidget> table(ui::make_table(headers, true, std::string("events.asr")));
            table->setRowCount(2);
            table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("BLOCK")));
            table->setItem(1, 2, new QTableWidgetItem(QStringLiteral("Block credential stealing from LSASS")));
            table->resize(700, 300);
            table->show();
            QVERIFY(QTest::qWaitForWindowExposed(table.get()));
            // Neither the first show, nor the first auto-sizing, nor a resize by code is the user's.
            ui::size_columns_once(table.get());
            QVERIFY(ui::columns_sized(table.get()));
            table->horizontalHeader()->resizeSection(1, 90);
            table->resize(720, 300);
            QVERIFY(!ui::ui_state().has_pending());

            const int before = table->horizontalHeader()->sectionSize(0);
            drag_section_edge(table->horizontalHeader(), 0, 60);
            dragged = table->horizontalHeader()->sectionSize(0);
            QVERIFY2(dragged >= before + 50, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(dragged)));
            QVERIFY(ui::ui_state().has_pending());
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(config_file()), 3000);
        const json stored = read_json(config_file())["ui"]["columns.events.asr"];
        QVERIFY(stored.is_array() && stored.size() == 4);
        QCOMPARE(stored[0].get<int>(), dragged);

        // The refresh builds the table anew; the user's width comes back and auto-sizing leaves it alone.
        std::unique_ptr<QTableWidget> again(ui::make_table(headers, true, std::string("events.asr")));
        again->setRowCount(1);
        again->setItem(0, 0, new QTableWidgetItem(QStringLiteral("A much longer mode text than before")));
        QVERIFY(ui::columns_sized(again.get()));
        ui::size_columns_once(again.get());
        QCOMPARE(again->horizontalHeader()->sectionSize(0), dragged);
        QVERIFY(!ui::ui_state().has_pending());
    }

    void stored_widths_of_the_wrong_type_are_ignored()
    {
        write_bytes(config_file(), "{\"ui\": {\"columns.history\": [-5, \"wide\", 133, 2.5, 99999999, 140]}}");
        std::unique_ptr<QTableWidget> table(ui::make_table({"Time", "Setting", "Old", "New", "Result"}, false));
        const int default_width = table->horizontalHeader()->sectionSize(0);
        ui::persist_columns(table.get(), "history");
        QCOMPARE(table->horizontalHeader()->sectionSize(0), default_width);
        QCOMPARE(table->horizontalHeader()->sectionSize(1), default_width);
        QCOMPARE(table->horizontalHeader()->sectionSize(2), 133);
        QCOMPARE(table->horizontalHeader()->sectionSize(3), default_width);
        QCOMPARE(table->horizontalHeader()->sectionSize(4), default_width);
        QVERIFY(!ui::ui_state().has_pending());
    }

    void rows_to_act_on_follows_the_click()
    {
        std::unique_ptr<QTableWidget> table(ui::make_table({"Mode", "Path"}));
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setRowCount(5);
        for (int r = 0; r < 5; ++r)
            table->setItem(r, 0, new QTableWidgetItem(QString::number(r)));
        table->resize(400, 400);
        table->show();
        QVERIFY(QTest::qWaitForWindowExposed(table.get()));
        const auto row_point = [&](int row) { return table->visualRect(table->model()->index(row, 0)).center(); };
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_point(0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row_point(1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row_point(2));
        QCOMPARE(ui::rows_to_act_on(table.get(), row_point(1)), (std::vector<int>{0, 1, 2}));
        QCOMPARE(ui::rows_to_act_on(table.get(), row_point(3)), (std::vector<int>{3}));
        QCOMPARE(ui::rows_to_act_on(table.get(), QPoint(5, table->viewport()->height() - 3)), std::vector<int>{});
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_point(4));
        QCOMPARE(ui::rows_to_act_on(table.get(), row_point(4)), (std::vector<int>{4}));
        QCOMPARE(ui::rows_to_act_on(table.get(), row_point(0)), (std::vector<int>{0}));
    }

    // ---- The look -----------------------------------------------------------------------------------------

    void colour_helpers()
    {
        QCOMPARE(ui::rgba(QStringLiteral("#b00020"), 0.06), QStringLiteral("rgba(176, 0, 32, 15)"));
        QCOMPARE(ui::rgba(QStringLiteral("#c5221f"), 0.6), QStringLiteral("rgba(197, 34, 31, 153)"));
        QCOMPARE(ui::rgba(QStringLiteral("#ffffff"), 1.0), QStringLiteral("rgba(255, 255, 255, 255)"));
        QApplication::setPalette(palette_with(Qt::white, Qt::black));
        QCOMPARE(ui::muted_color(), QStringLiteral("#666666"));
        QCOMPARE(ui::muted_style(), QStringLiteral("color: #666666;"));
        QVERIFY(!ui::is_dark());
        QCOMPARE(ui::accent(ui::ACCENT_SETTINGS), QStringLiteral("#137333"));
        QCOMPARE(ui::tab_accent("harden"), QStringLiteral("#c5221f"));
        QCOMPARE(ui::tab_accent("no-such-tab"), QStringLiteral("#5f6368"));
        QCOMPARE(ui::warn_style(), QStringLiteral("color: #b06000; font-weight: 600;"));
        QApplication::setPalette(ui::dark_palette());
        QVERIFY(ui::is_dark());
        QCOMPARE(ui::danger_color(), QStringLiteral("#f28b9b"));
        QCOMPARE(ui::tab_accent("events"), QStringLiteral("#ffe14d"));
        QCOMPARE(ui::tab_accent("np"), QStringLiteral("#7baaf7"));
    }

    void tint_tab_picks_readable_selection_text_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("text");
        QTest::addRow("events on dark") << true << "events"
                                        << "#ffe14d"
                                        << "#000000";
        QTest::addRow("harden on light") << false << "harden"
                                         << "#c5221f"
                                         << "#ffffff";
        QTest::addRow("cfa on dark") << true << "cfa"
                                     << "#f2c25a"
                                     << "#000000";
        QTest::addRow("history on light") << false << "history"
                                          << "#1a56c4"
                                          << "#ffffff";
    }
    void tint_tab_picks_readable_selection_text()
    {
        QFETCH(bool, dark);
        QFETCH(QString, tab);
        QFETCH(QString, colour);
        QFETCH(QString, text);
        QApplication::setPalette(dark ? ui::dark_palette() : palette_with(Qt::white, Qt::black));
        QWidget page;
        ui::tint_tab(&page, tab.toStdString());
        const QString sheet = page.styleSheet();
        QVERIFY(
            sheet.contains(QStringLiteral("selection-background-color: %1; selection-color: %2;").arg(colour, text)));
        QVERIFY(sheet.contains(
            QStringLiteral("QCheckBox::indicator:checked { background: %1; border: 2px solid %1; }").arg(colour)));
    }

    void set_main_tab_width_replaces_its_rule()
    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        const QString before = app->styleSheet();
        ui::apply_theme(*app);
        ui::set_main_tab_width(*app, 120);
        ui::set_main_tab_width(*app, 140);
        const QString sheet = app->styleSheet();
        QCOMPARE(sheet.count(QStringLiteral("/* cvn-main-tab-width */")), 1);
        QCOMPARE(sheet.count(QStringLiteral("QTabBar#cvn-main-tabbar::tab")), 1);
        QVERIFY(sheet.contains(QStringLiteral("min-width: 140px;")));
        QVERIFY(!sheet.contains(QStringLiteral("min-width: 120px;")));
        QVERIFY(sheet.startsWith(ui::application_stylesheet(QApplication::palette(), QApplication::font()).trimmed()));
        app->setStyleSheet(before);
    }

    void apply_theme_sets_the_look()
    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        const QString before = app->styleSheet();
        const QFont font = QApplication::font();
        QApplication::setPalette(ui::dark_palette());
        ui::apply_theme(*app);
        QCOMPARE(QApplication::font().pointSize(), 11);
        const QString sheet = app->styleSheet();
        // Derived from the live palette: the dark zebra is the base made 13 % lighter.
        QVERIFY(sheet.contains(QStringLiteral("alternate-background-color: %1;")
                                   .arg(ui::dark_palette().color(QPalette::Base).lighter(113).name())));
        QVERIFY(
            sheet.contains(QStringLiteral("font-family: \"%1\"; font-size: 11pt;").arg(QApplication::font().family())));
        QVERIFY(sheet.contains(QStringLiteral("border-color: #81c995; background: #81c995;")));
        // The light sheet differs where the palette does.
        const QString light = ui::application_stylesheet(palette_with(Qt::white, Qt::black), QApplication::font());
        QVERIFY(light.contains(QStringLiteral("border-color: #137333; background: #137333;")));
        // Under the stylesheet sits Fusion (the sheet's own style wraps it while a sheet is set).
        app->setStyleSheet(QString());
        QCOMPARE(app->style()->name().toLower(), QStringLiteral("fusion"));
        app->setStyleSheet(before);
        QApplication::setFont(font);
    }

    // ---- Shared widgets -----------------------------------------------------------------------------------

    void make_group_titles_and_names_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addRow("info") << "info"
                              << "ⓘ  System and Defender — read-only";
        QTest::addRow("settings") << "settings"
                                  << "⚙  System and Defender — adjustable";
        QTest::addRow("actions") << "actions"
                                 << "▶  System and Defender — actions";
    }
    void make_group_titles_and_names()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QApplication::setPalette(palette_with(Qt::white, Qt::black));
        std::unique_ptr<QGroupBox> group(
            ui::make_group(kind.toStdString(), QStringLiteral("System and Defender"), "asr"));
        QCOMPARE(group->title(), title);
        QCOMPARE(group->objectName(), QStringLiteral("cvn-%1-group").arg(kind));
        QVERIFY(group->styleSheet().contains(QStringLiteral("border-left: 3px solid rgba(213, 104, 10, 216);")));
        QVERIFY(group->styleSheet().contains(QStringLiteral("color: #d5680a; font-weight: 600;")));
    }

    void make_group_refuses_an_unknown_kind()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ui::make_group("fancy", QStringLiteral("x"), "asr"));
    }

    void group_captions_in_german()
    {
        qputenv("CVN_LANG", "de");
        std::unique_ptr<QGroupBox> group(ui::make_group(ui::KIND_SETTINGS, QStringLiteral("ASR-Regeln"), "asr"));
        qputenv("CVN_LANG", "en");
        QCOMPARE(group->title(), QStringLiteral("⚙  ASR-Regeln — anpassbar"));
    }

    void lead_and_button_row()
    {
        std::unique_ptr<QLabel> label(ui::lead(QStringLiteral("Every change is confirmed.")));
        QCOMPARE(label->objectName(), QStringLiteral("cvn-lead"));
        QVERIFY(label->wordWrap());
        QVERIFY(label->styleSheet().contains(QStringLiteral("font-style: italic;")));
        QVERIFY(label->styleSheet().contains(ui::muted_style()));

        QWidget holder;
        auto* apply = new QPushButton(QStringLiteral("Apply"));
        auto* undo = new QPushButton(QStringLiteral("Undo"));
        QHBoxLayout* row = ui::button_row({apply, undo});
        holder.setLayout(row);
        holder.resize(600, 60);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QCOMPARE(row->count(), 3);
        QVERIFY(row->itemAt(0)->spacerItem() != nullptr);
        // Right-aligned at their natural size.
        QCOMPARE(undo->geometry().right(), holder.contentsRect().right() - row->contentsMargins().right());
        QCOMPARE(apply->width(), apply->sizeHint().width());
    }

    void tamper_marked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tooltip");
        QTest::addRow("guarded, on") << "realtime_monitoring" << true << "🔒 Real-time protection" << true;
        QTest::addRow("guarded, off or unknown") << "script_scanning" << false << "🔓 Real-time protection" << true;
        QTest::addRow("not guarded") << "pua_protection" << true << "Real-time protection" << false;
    }
    void tamper_marked()
    {
        QFETCH(QString, key);
        QFETCH(bool, active);
        QFETCH(QString, text);
        QFETCH(bool, tooltip);
        const auto [display, tip] =
            ui::tamper_marked(key.toStdString(), QStringLiteral("Real-time protection"), active);
        QCOMPARE(display, text);
        QCOMPARE(tip.has_value(), tooltip);
        if (tip)
            QCOMPARE(*tip, QStringLiteral("Protected by Tamper Protection - a change here only takes effect while "
                                          "Tamper Protection is off (CVN guides you through it)."));
    }

    void value_texts_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::addRow("managed") << "reason"
                                 << "managed"
                                 << "en"
                                 << "managed by Group Policy / Intune - change it there";
        QTest::addRow("unsupported") << "reason"
                                     << "unsupported"
                                     << "en"
                                     << "not supported on this platform";
        QTest::addRow("readonly") << "reason"
                                  << "readonly"
                                  << "en"
                                  << "read-only by design (shown for information)";
        QTest::addRow("other state") << "reason"
                                     << "available"
                                     << "en"
                                     << "available";
        QTest::addRow("managed, German") << "reason"
                                         << "managed"
                                         << "de"
                                         << "per Gruppenrichtlinie / Intune verwaltet - dort ändern";
        QTest::addRow("absent") << "value"
                                << "null"
                                << "en"
                                << "unknown";
        QTest::addRow("absent, German") << "value"
                                        << "null"
                                        << "de"
                                        << "unbekannt";
        QTest::addRow("true") << "value"
                              << "true"
                              << "en"
                              << "on";
        QTest::addRow("false") << "value"
                               << "false"
                               << "en"
                               << "off";
        QTest::addRow("text") << "value"
                              << "\"Normal\""
                              << "en"
                              << "Normal";
        QTest::addRow("integer") << "value"
                                 << "50"
                                 << "en"
                                 << "50";
        QTest::addRow("zero is not off") << "value"
                                         << "0"
                                         << "en"
                                         << "0";
    }
    void value_texts()
    {
        QFETCH(QString, call);
        QFETCH(QString, argument);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        qputenv("CVN_LANG", lang.toLatin1());
        const QString got = call == "reason" ? ui::state_reason(argument.toStdString())
                                             : ui::fmt_value(json::parse(argument.toStdString()));
        qputenv("CVN_LANG", "en");
        QCOMPARE(got, expected);
    }

    void clear_layout_empties_and_deletes()
    {
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        QPointer<QLabel> first = new QLabel(QStringLiteral("a"));
        QPointer<QLabel> nested = new QLabel(QStringLiteral("b"));
        auto* inner = new QHBoxLayout;
        inner->addWidget(nested);
        layout->addWidget(first);
        layout->addLayout(inner);
        layout->addStretch(1);
        ui::clear_layout(layout);
        QCOMPARE(layout->count(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QVERIFY(nested.isNull());
    }

    // ---- The coloured tab bar -----------------------------------------------------------------------------

    void colored_tabs_paint_their_stripes()
    {
        QApplication::setPalette(palette_with(Qt::white, Qt::black));
        ui::ColoredTabWidget tabs({"overview", "harden", ""});
        for (const char* label : {"Overview", "Harden", "Plain", "Beyond the ids"})
            tabs.addTab(new QWidget, QString::fromLatin1(label));
        tabs.resize(700, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        ui::ColoredTabBar* bar = tabs.colored_bar();
        QCOMPARE(static_cast<QTabBar*>(bar), tabs.tabBar());

        const QRect current = bar->stripe_rect(0);
        QCOMPARE(current, QRect(bar->tabRect(0).left(), bar->tabRect(0).top(), bar->tabRect(0).width(), 3));
        const QRect other = bar->tabRect(1);
        const int inset = std::min(16, other.width() / 5);
        QCOMPARE(bar->stripe_rect(1), QRect(other.left() + inset, other.top(), other.width() - 2 * inset, 3));
        QVERIFY(bar->stripe_rect(2).isEmpty());
        QVERIFY(bar->stripe_rect(3).isEmpty());

        // What is painted, not only computed: the current tab's stripe in its accent, after a tab switch too.
        QImage image = bar->grab().toImage();
        QCOMPARE(QColor(image.pixel(current.center())).name(), QStringLiteral("#5f6368"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(tabs.currentIndex(), 1);
        image = bar->grab().toImage();
        const QRect now = bar->stripe_rect(1);
        QCOMPARE(now.width(), bar->tabRect(1).width());
        QCOMPARE(QColor(image.pixel(now.left() + 1, now.top() + 1)).name(), QStringLiteral("#c5221f"));
    }
};

QTEST_MAIN(TestUiShared)
#include "tst_ui_shared.moc"
