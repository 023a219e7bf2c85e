// Renders the desktop program's windows into PNG files for looking at them, in one language and one palette
// per run: the main window after its first read of the stand-in's demo machine (one picture per main tab that
// exists, the window after a refresh whose read timed out, and the window with Tamper Protection off and with a
// policy registry that could not be read), the confirmation of a batch with warnings, both Tamper Protection
// guides, and the Help Center on a written page, a generated settings page, an ASR rule page, a tab page and a
// search. A development aid beside the tests (scripts/screenshots runs it under Xvfb), never part of the shipped
// program.
//
//   cvn-screenshots OUTPUT_FOLDER [--lang en|de] [--dark]
//
// Files are named "{lang}-{light|dark}-{window}-{view}.png", so the runs of every combination share a folder.
#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "controller.h"
#include "controller_flow.h"
#include "help/help.h"
#include "json.h"
#include "model/settings_schema.h"
#include "ui/confirm_dialog.h"
#include "ui/help_center.h"
#include "ui/main_tabs.h"
#include "ui/main_window.h"
#include "ui/tamper_guides.h"
#include "ui/widgets/theme.h"
#include "util/timefmt.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace
{
int usage()
{
    std::fprintf(stderr, "usage: cvn-screenshots OUTPUT_FOLDER [--lang en|de] [--dark]\n");
    return 2;
}

struct HelpView
{
    const char* name;
    const char* page;      // a page id, or nullptr for the search
    const char* search_en; // the query typed in English
    const char* search_de; // and in German
};

// Pages that show what the help is made of: prose with links, a values table, a long title, a wide table.
constexpr HelpView HELP_VIEWS[] = {
    {"welcome", "start.welcome", nullptr, nullptr}, {"setting", "settings.cloud_block_level", nullptr, nullptr},
    {"rule", "asr.rule-13", nullptr, nullptr},      {"tab", "ui.tab-events", nullptr, nullptr},
    {"search", nullptr, "cloud", "Ordnerzugriff"},
};
// Changes the stand-in's machine file in the data folder, which the first read wrote.
void edit_machine(const QString& data, const std::function<void(cvn::json&)>& change)
{
    const std::filesystem::path file = std::filesystem::path(data.toStdString()) / "Corvane" / "sim-machine.json";
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    cvn::json machine = cvn::json::parse(text);
    change(machine);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << machine.dump(2);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string lang = "en";
    bool dark = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string_view arg = argv[i];
        if (arg == "--dark")
            dark = true;
        else if (arg == "--lang" && i + 1 < argc &&
                 (std::string_view(argv[i + 1]) == "en" || std::string_view(argv[i + 1]) == "de"))
            lang = argv[++i];
        else
            return usage();
    }

    // Nothing of the user's is read or written: the data folder is a temporary one.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qputenv("LOCALAPPDATA", data.path().toLocal8Bit());
    qputenv("HOME", data.path().toLocal8Bit());
    qputenv("CVN_LANG", QByteArray::fromStdString(lang));
    QApplication app(argc, argv);
    if (dark)
        QApplication::setPalette(cvn::ui::dark_palette());
    cvn::ui::apply_theme(app);

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    const QString prefix = QStringLiteral("%1-%2-").arg(QString::fromStdString(lang),
                                                        dark ? QStringLiteral("dark") : QStringLiteral("light"));
    int written = 0;
    const auto save = [&](QWidget& window, const char* name) {
        const QString file = out.filePath(prefix + QString::fromLatin1(name) + QStringLiteral(".png"));
        if (!window.grab().save(file))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        ++written;
        return true;
    };

    // The main window as the program shows it after its first read, each tab in front once.
    {
        cvn::ui::MainWindow window(cvn::ui::main_tab_factories());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        window.refresh();
        if (!QTest::qWaitFor([&window] { return window.state() != nullptr && !window.busy(); }, 120000))
        {
            std::fprintf(stderr, "the first read did not finish\n");
            return 1;
        }
        QTest::qWait(50);
        if (!save(window, "main-window"))
            return 1;
        for (const auto& [id, tab] : window.main_tabs())
        {
            window.tabs()->setCurrentWidget(tab);
            QTest::qWait(50);
            if (!save(window, ("main-" + id).c_str()))
                return 1;
        }
        // A refresh whose read timed out in Defender's settings: the window keeps the picture it had and says so.
        {
            cvn::MachineState failed = *window.state();
            failed.generated_at = cvn::util::local_timestamp(QDateTime::currentDateTime().addSecs(95));
            const std::vector<std::string> missing{"prefs",      "sac",        "exploit",  "events_asr",
                                                   "events_cfa", "events_det", "events_np"};
            failed.failed_sections = cvn::json::object();
            for (const std::string& key : missing)
                (*failed.failed_sections)[key] = "no answer: the state read timed out after 120 s";
            failed.read_failure =
                cvn::ReadFailure{cvn::backend::BatchEnding::timed_out, "PowerShell timed out after 120s", 120, missing};
            window.distribute(std::make_shared<const cvn::MachineState>(failed));
            window.tabs()->setCurrentIndex(0);
            QTest::qWait(50);
            if (!save(window, "main-refresh-failed"))
                return 1;
        }
        // The machine read again after a change to its file: the red frame of Tamper Protection off, and a
        // policy registry that could not be read.
        const auto read_changed = [&](const std::function<void(cvn::json&)>& change) {
            edit_machine(data.path(), change);
            window.distribute(
                std::make_shared<const cvn::MachineState>(cvn::controller::read_state({.include_events = true})));
            window.tabs()->setCurrentIndex(0);
            QTest::qWait(50);
        };
        read_changed([](cvn::json& m) { m["defender"]["status"]["IsTamperProtected"] = false; });
        if (!save(window, "main-tamper-off"))
            return 1;
        read_changed([](cvn::json& m) {
            m["defender"]["status"]["IsTamperProtected"] = true;
            m["faults"]["failing_sections"] = cvn::json{{"policy", "Requested registry access is not allowed."}};
        });
        if (!save(window, "main-policy-unknown"))
            return 1;
        read_changed([](cvn::json& m) { m["faults"]["failing_sections"] = cvn::json::object(); });

        // A batch with a warned exclusion, so the warning box shows.
        const cvn::controller::PreparedBatch batch = cvn::controller::prepare_batch(
            {cvn::backend::set_setting_action(*cvn::model::setting_by_key("cloud_block_level"), 4, 2),
             cvn::backend::set_rule_action("01443614-cd74-433a-b99e-2ecdc07bfc25", "Enabled", "AuditMode"),
             cvn::backend::add_exclusion_action("path", "D:\\")},
            *window.state());
        QStringList warnings;
        for (const std::string& w : batch.warnings)
            warnings << QString::fromStdString(w);
        for (const std::string& r : batch.risky_exclusions)
            warnings << QString::fromStdString(r);
        cvn::ui::ConfirmDialog dialog(batch.actions, QString::fromStdString(batch.script), warnings, nullptr);
        dialog.resize(720, dialog.sizeHint().height() + 80);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return 1;
        QTest::qWait(50);
        if (!save(dialog, "dialog-confirm"))
            return 1;
    }
    {
        cvn::ui::TamperChangeWizard guide(
            {cvn::backend::set_setting_action(*cvn::model::setting_by_key("realtime_monitoring"), false, true)}, {},
            nullptr, 1);
        guide.show();
        if (!QTest::qWaitForWindowExposed(&guide))
            return 1;
        QTest::qWait(50);
        if (!save(guide, "dialog-tamper-change"))
            return 1;
    }
    {
        const std::string still_off = cvn::controller::reenable_guide().still_off;
        cvn::ui::TamperReenableWizard guide(
            {},
            [still_off](const cvn::ui::TamperReenableWizard::Done& done) {
                done(QString::fromStdString(still_off), false);
            },
            nullptr);
        guide.show();
        if (!QTest::qWaitForWindowExposed(&guide))
            return 1;
        guide.check_button()->click();
        QTest::qWait(50);
        if (!save(guide, "dialog-tamper-reenable"))
            return 1;
    }

    cvn::ui::HelpCenter* help = cvn::ui::show_help();
    if (!QTest::qWaitForWindowExposed(help))
        return 1;
    for (const HelpView& view : HELP_VIEWS)
    {
        if (view.page != nullptr)
            help->open_page(view.page);
        else
            help->open_search(QString::fromUtf8(lang == "de" ? view.search_de : view.search_en));
        QTest::qWait(50);
        if (!save(*help, (std::string("help-") + view.name).c_str()))
            return 1;
    }
    delete help;

    std::printf("%d pictures in %s\n", written, qPrintable(out.absolutePath()));
    return 0;
}
