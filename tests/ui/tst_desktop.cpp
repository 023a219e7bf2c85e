// cvn-test-label: gui
// The desktop program as a process: the single-instance guard and its activation channel against real
// second launches of corvane, the start-up options, quitting from outside during a hanging read, the
// last-resort handler for exceptions in event handlers, the icon files and Qt's own German texts.
#include "gui_case.h"

#include "i18n.h"
#include "i18n_qt.h"
#include "platform/instance_mutex.h"
#include "ui/app_icon.h"
#include "ui/single_instance.h"
#include "util/logging.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <QtEndian>

#include <atomic>

using namespace cvn;
using ui::SingleInstanceGuard;

namespace
{
// A widget whose every mouse press throws, as a faulty event handler would.
class FaultyWidget : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("faulty handler"); }
};

quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// corvane as a user's launch would start it, in this test's environment (machine file, data folder, TMPDIR).
struct Launch
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray err;

    void start(const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CVN_GUI_STAMPS"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        QObject::connect(process.get(), &QProcess::readyReadStandardError,
                         [this] { err += process->readAllStandardError(); });
        process->start(QString::fromStdString((test::bin_dir() / "corvane").string()), args);
    }
    // Waits with the event loop running, so an instance in this process can answer.
    bool finished(int ms)
    {
        return QTest::qWaitFor([this] { return process->state() == QProcess::NotRunning; }, ms);
    }
    int code() const { return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1; }
    ~Launch()
    {
        if (process->state() != QProcess::NotRunning)
        {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};
} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::SimCase> m_sim;
    // This process's own log, set up once in a data folder of its own for the whole run.
    std::unique_ptr<test::DataFolder> m_log_folder;

private Q_SLOTS:
    void initTestCase()
    {
        m_log_folder = std::make_unique<test::DataFolder>();
        util::setup_logging(util::LogLevel::Info, true, false);
    }

    void init() { m_sim = std::make_unique<test::SimCase>(); }

    void cleanup()
    {
        m_sim.reset();
        qunsetenv("CVN_HANDOFF");
    }

    void names_are_per_user_and_session()
    {
        const SingleInstanceGuard guard;
        QCOMPARE(guard.instance_name(),
                 QStringLiteral("Corvane.singleton-") + QString::fromStdString(platform::instance_scope()));
        QVERIFY(guard.instance_name().startsWith(QStringLiteral("Corvane.singleton-uid")));
    }

    void a_second_launch_activates_the_first_and_exits_0()
    {
        SingleInstanceGuard first;
        QCOMPARE(first.ping_existing(), SingleInstanceGuard::Existing::none);
        QVERIFY(first.listen());
        QSignalSpy activated(&first, &SingleInstanceGuard::activate_requested);
        Launch second;
        second.start();
        QVERIFY(second.finished(30000));
        QCOMPARE(second.code(), 0);
        QTRY_COMPARE(activated.size(), 1);
        // No window: the second launch never reached its event loop.
        QVERIFY2(!second.err.contains("cvn-stamp"), second.err.constData());
        QVERIFY(test::read_file(m_sim->log_path())
                    .find("Another CVN instance is already running - activating it; this one exits.") !=
                std::string::npos);
    }

    void a_held_lock_without_an_answer_exits_1()
    {
        // A hung instance: it holds the mutex, and nothing answers on the channel.
        platform::InstanceMutex hung;
        QCOMPARE(hung.probe(SingleInstanceGuard().instance_name().toStdString()), platform::MutexProbe::held);
        Launch second;
        second.start();
        QVERIFY(second.finished(30000));
        QCOMPARE(second.code(), 1);
        QVERIFY2(second.err.contains("Corvane is already running but does not respond."), second.err.constData());
        QVERIFY(!second.err.contains("cvn-stamp"));
    }

    void the_activation_protocol()
    {
        SingleInstanceGuard guard;
        QVERIFY(guard.listen());
        QSignalSpy activated(&guard, &SingleInstanceGuard::activate_requested);
        QLocalSocket socket;
        socket.connectToServer(guard.instance_name());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("activate");
        socket.flush();
        // As a second launch waits: short blocking reads, with the event loop (the instance) running between.
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < 5000)
        {
            QCoreApplication::processEvents();
            if (socket.waitForReadyRead(25))
                reply += socket.readAll();
        }
        reply += socket.readAll();
        // The instance answers exactly "ok" and hangs up.
        QCOMPARE(reply, QByteArray("ok"));
        QCOMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activated.size(), 1);
    }

    // The server is open to every user: only the exact request, within its bound, is answered and raises the
    // window. The bound is the server's own timer; the waits here only give it room.
    void only_the_request_is_answered_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes"); // what the client sends, in separate writes
        QTest::addColumn<bool>("answered");
        QTest::addRow("the request") << QList<QByteArray>{"activate"} << true;
        QTest::addRow("byte by byte, within the bound")
            << QList<QByteArray>{"a", "c", "t", "i", "v", "a", "t", "e"} << true;
        QTest::addRow("another request") << QList<QByteArray>{"activatf"} << false;
        QTest::addRow("other bytes") << QList<QByteArray>{QByteArray("\x00\xff\r\n", 4)} << false;
        QTest::addRow("overlong") << QList<QByteArray>{"activate!"} << false;
        QTest::addRow("the request twice") << QList<QByteArray>{"activateactivate"} << false;
        QTest::addRow("a part, then silence") << QList<QByteArray>{"activ"} << false;
        QTest::addRow("silence") << QList<QByteArray>{} << false;
    }

    void only_the_request_is_answered()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(bool, answered);
        SingleInstanceGuard guard;
        QVERIFY(guard.listen());
        QSignalSpy activated(&guard, &SingleInstanceGuard::activate_requested);
        QLocalSocket socket;
        QByteArray reply;
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] { reply += socket.readAll(); });
        socket.connectToServer(guard.instance_name());
        QVERIFY(socket.waitForConnected(2000));
        for (const QByteArray& part : writes)
        {
            socket.write(part);
            socket.flush();
            // A slow client: the server sees each byte on its own.
            if (writes.size() > 1)
                QTest::qWait(5);
        }
        // Answered or not, the server hangs up: at once, or when its bound ran out.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QLocalSocket::UnconnectedState, 10000);
        reply += socket.readAll();
        QCOMPARE(reply, answered ? QByteArray("ok") : QByteArray());
        QCOMPARE(activated.size(), answered ? 1 : 0);
    }

    // Launches of other users and of other elevation levels must reach the server: its socket stays open to all,
    // which is why it reads no more than the request.
    void the_server_stays_open_to_every_user()
    {
        SingleInstanceGuard guard;
        QVERIFY(guard.listen());
        const QFileInfo socket_file(QDir(QDir::tempPath()).filePath(guard.instance_name()));
        QVERIFY2(socket_file.exists(), qPrintable(socket_file.filePath()));
        QVERIFY(socket_file.permissions().testFlags(QFile::ReadOther | QFile::WriteOther));
    }

    void a_silent_client_does_not_hold_up_a_launch()
    {
        SingleInstanceGuard guard;
        QVERIFY(guard.listen());
        QSignalSpy activated(&guard, &SingleInstanceGuard::activate_requested);
        QLocalSocket silent;
        silent.connectToServer(guard.instance_name());
        QVERIFY(silent.waitForConnected(2000));
        SingleInstanceGuard next;
        QCOMPARE(next.ping_existing(), SingleInstanceGuard::Existing::activated);
        QCOMPARE(activated.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(activated.size(), 1);
    }

    void without_a_mutex_only_an_answer_counts_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("existing");
        QTest::addRow("no server") << "none" << int(SingleInstanceGuard::Existing::none);
        QTest::addRow("a pipe that never answers") << "silent" << int(SingleInstanceGuard::Existing::none);
        QTest::addRow("a live instance") << "guard" << int(SingleInstanceGuard::Existing::activated);
    }

    void without_a_mutex_only_an_answer_counts()
    {
        QFETCH(QString, other);
        QFETCH(int, existing);
        const QString name = SingleInstanceGuard().instance_name();
        // A folder where the lock file would be: the mutex cannot be had, so nothing decides but the channel.
        QVERIFY(QDir(QDir::tempPath()).mkpath(name + QStringLiteral(".lock")));
        QLocalServer silent;
        std::unique_ptr<SingleInstanceGuard> live;
        if (other == QLatin1String("silent"))
            QVERIFY(silent.listen(name));
        else if (other == QLatin1String("guard"))
        {
            live = std::make_unique<SingleInstanceGuard>();
            QVERIFY(live->listen());
        }
        SingleInstanceGuard guard;
        QCOMPARE(int(guard.ping_existing()), existing);
    }

    void an_orphaned_pipe_does_not_block_the_next_start()
    {
        // A killed instance left its server name behind; its mutex died with it.
        const QString name = SingleInstanceGuard().instance_name();
        QLocalServer orphan;
        QVERIFY(orphan.listen(name));
        SingleInstanceGuard guard;
        QCOMPARE(guard.ping_existing(), SingleInstanceGuard::Existing::none);
        QVERIFY(guard.listen());
        SingleInstanceGuard next;
        QCOMPARE(next.ping_existing(), SingleInstanceGuard::Existing::activated);
    }

    void a_failed_listen_never_removes_a_live_server()
    {
        SingleInstanceGuard first;
        QVERIFY(first.listen());
        SingleInstanceGuard replacement;
        QVERIFY(!replacement.listen(2, 20));
        QVERIFY(!replacement.is_listening());
        SingleInstanceGuard third;
        QCOMPARE(third.ping_existing(), SingleInstanceGuard::Existing::activated);
        // Handed over: the replacement takes it.
        first.close();
        QVERIFY(replacement.listen());
        QCOMPARE(third.ping_existing(), SingleInstanceGuard::Existing::activated);
    }

    void start_up_shows_the_window_without_a_tray_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("handoff_variable");
        QTest::addRow("plain") << QStringList{QStringLiteral("corvane")} << QByteArray();
        QTest::addRow("minimized") << QStringList{QStringLiteral("corvane"), QStringLiteral("--minimized")}
                                   << QByteArray("0");
        QTest::addRow("hand-over flag") << QStringList{QStringLiteral("corvane"), QStringLiteral("--handoff")}
                                        << QByteArray();
        QTest::addRow("hand-over variable") << QStringList{QStringLiteral("corvane")} << QByteArray("1");
    }

    void start_up_shows_the_window_without_a_tray()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, handoff_variable);
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        if (!handoff_variable.isNull())
            qputenv("CVN_HANDOFF", handoff_variable);
        ui::Desktop desktop({{"overview", test::recording()}});
        QCOMPARE(desktop.start(args), std::optional<int>());
        // The variable is read once and removed, whatever it said.
        QVERIFY(!qEnvironmentVariableIsSet("CVN_HANDOFF"));
        QVERIFY(desktop.window()->isVisible());
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(desktop.guard()->is_listening());
        // The first read starts on the first turn of the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(desktop.window()->state() != nullptr && !desktop.window()->busy(), 60000);
        QCOMPARE(dynamic_cast<test::RecordingTab*>(desktop.window()->tab("overview"))->states.size(), std::size_t(1));
        desktop.window()->shutdown();
    }

    void a_hand_over_that_finds_another_instance_defers_to_it()
    {
        SingleInstanceGuard running;
        QVERIFY(running.listen());
        QSignalSpy activated(&running, &SingleInstanceGuard::activate_requested);
        ui::Desktop desktop({{"overview", test::recording()}});
        QCOMPARE(desktop.start({QStringLiteral("corvane"), QStringLiteral("--handoff")}), std::optional<int>(0));
        QVERIFY(desktop.window() == nullptr);
        QTRY_COMPARE(activated.size(), 1);
    }

    void the_tray_menu()
    {
        ui::Desktop desktop({{"overview", test::recording()}});
        QVERIFY(!desktop.start({QStringLiteral("corvane")}));
        QStringList entries;
        for (QAction* action : desktop.tray()->menu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // This test program is not the packaged executable, so autostart is not offered.
        QCOMPARE(entries, (QStringList{QStringLiteral("Show / hide"), QStringLiteral("Refresh"), QStringLiteral("-"),
                                       QStringLiteral("Help"), QStringLiteral("Quit")}));
        QVERIFY(desktop.tray()->autostart_action() == nullptr);
        QCOMPARE(desktop.tray()->icon()->toolTip(), QStringLiteral("Corvane"));
        QVERIFY(!desktop.tray()->icon()->isVisible());
        QVERIFY(!desktop.tray()->icon()->icon().isNull());
        QAction* toggle = desktop.tray()->menu()->actions().first();
        toggle->trigger();
        QVERIFY(!desktop.window()->isVisible());
        toggle->trigger();
        QVERIFY(desktop.window()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(desktop.window()->state() != nullptr && !desktop.window()->busy(), 60000);
        desktop.window()->shutdown();
    }

    void quitting_during_a_hanging_read_ends_the_program_and_its_child()
    {
        m_sim->edit([](json& m) { m["faults"]["hanging_sections"] = json::array({"prefs"}); });
        Launch program;
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(program.err.contains("cvn-stamp loop-start"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->processes().empty(), 20000);
        program.process->terminate();
        QVERIFY(program.finished(10000));
        QCOMPARE(program.code(), 0);
        QVERIFY(m_sim->processes().empty());
        QVERIFY(!program.err.contains("first-state"));
    }

    void starting_and_ending_creates_no_configuration()
    {
        Launch program;
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(program.err.contains("cvn-stamp first-state"), 60000);
        program.process->terminate();
        QVERIFY(program.finished(10000));
        QCOMPARE(program.code(), 0);
        const std::filesystem::path folder = m_sim->data_path() / "Corvane";
        QVERIFY(!std::filesystem::exists(folder / "config.json"));
        QVERIFY(std::filesystem::exists(folder / "cvn.log"));
    }

    void an_exception_in_an_event_handler_is_caught_and_told_once()
    {
        auto* app = dynamic_cast<ui::Application*>(QCoreApplication::instance());
        QVERIFY(app);
        FaultyWidget widget;
        widget.resize(100, 100);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTest::mouseClick(&widget, Qt::LeftButton);
        QVERIFY(app->error_box() != nullptr);
        QVERIFY(app->error_box()->isVisible());
        QVERIFY2(app->error_box()->text().endsWith(QStringLiteral("faulty handler")),
                 qPrintable(app->error_box()->text()));
        QMessageBox* box = app->error_box();
        QTest::mouseClick(&widget, Qt::LeftButton);
        // Still one box, and the program runs on.
        QCOMPARE(app->error_box(), box);
        int boxes = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            boxes += qobject_cast<QMessageBox*>(top) != nullptr && top->isVisible() ? 1 : 0;
        QCOMPARE(boxes, 1);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(app->error_box() == nullptr);
        const std::string log = test::read_file(m_log_folder->path() / "Corvane" / "cvn.log");
        QVERIFY(log.find("ERROR   cvn.ui: Unhandled exception: faulty handler - std::runtime_error") !=
                std::string::npos);
    }

    void the_icon_file_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        for (int i = 0; i < int(ui::ICON_SIZES.size()); ++i)
            QTest::addRow("%d px", ui::ICON_SIZES[std::size_t(i)]) << i << ui::ICON_SIZES[std::size_t(i)];
    }

    void the_icon_file()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        const QString path = QDir::temp().filePath(QStringLiteral("corvane.ico"));
        ui::render_ico(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ico = file.readAll();
        QCOMPARE(u16(ico, 0), quint16(0));
        QCOMPARE(u16(ico, 2), quint16(1));
        QCOMPARE(u16(ico, 4), quint16(7));
        const qsizetype entry = 6 + 16 * index;
        const int stored = size >= 256 ? 0 : size;
        QCOMPARE(int(quint8(ico[entry])), stored);
        QCOMPARE(int(quint8(ico[entry + 1])), stored);
        QCOMPARE(u16(ico, entry + 4), quint16(1));
        QCOMPARE(u16(ico, entry + 6), quint16(32));
        const quint32 length = u32(ico, entry + 8);
        const quint32 offset = u32(ico, entry + 12);
        if (index == 0)
            QCOMPARE(offset, quint32(118));
        else
            QCOMPARE(offset, u32(ico, entry - 16 + 12) + u32(ico, entry - 16 + 8));
        if (index == int(ui::ICON_SIZES.size()) - 1)
            QCOMPARE(qsizetype(offset + length), ico.size());
        const QImage image = QImage::fromData(ico.mid(offset, length), "PNG");
        QCOMPARE(image.size(), QSize(size, size));
        // Transparent in the corner, the shield in the middle.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size * 3 / 4)) > 200);
    }

    void icons_and_their_fallback()
    {
        const QIcon icon = ui::app_icon();
        QCOMPARE(icon.availableSizes().size(), qsizetype(7));
        QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
        const QImage fallback = ui::fallback_icon().pixmap(64, 64).toImage();
        QCOMPARE(fallback.size(), QSize(64, 64));
        QCOMPARE(qAlpha(fallback.pixel(1, 1)), 0);
        QCOMPARE(QColor(fallback.pixel(14, 20)).name(), QStringLiteral("#1a56c4"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ui::ico_bytes(std::vector<int>{16, 300}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ui::render_logo(0));
    }

    // The icon draws the logo at whatever size is asked for, square, with the style's disabled look.
    void the_icon_draws_the_size_asked_for_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<int>("side");
        QTest::addRow("a listed size") << QSize(32, 32) << 32;
        QTest::addRow("a size between") << QSize(20, 20) << 20;
        QTest::addRow("the largest") << QSize(256, 256) << 256;
        QTest::addRow("wider than high") << QSize(64, 40) << 40;
    }

    void the_icon_draws_the_size_asked_for()
    {
        QFETCH(QSize, asked);
        QFETCH(int, side);
        const QIcon icon = ui::app_icon();
        QCOMPARE(icon.actualSize(asked), QSize(side, side));
        const QImage image = icon.pixmap(asked).toImage();
        QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(image, ui::render_logo(side).convertToFormat(image.format()));
        const QImage disabled = icon.pixmap(asked, QIcon::Disabled).toImage();
        QCOMPARE(disabled.size(), image.size());
        QVERIFY(disabled != image);
        // Painted into a rectangle, the logo sits square in its middle.
        QImage canvas(asked, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        icon.paint(&painter, canvas.rect());
        painter.end();
        const int left = (asked.width() - side) / 2;
        QCOMPARE(qAlpha(canvas.pixel(left + side / 2, side * 3 / 4)), qAlpha(image.pixel(side / 2, side * 3 / 4)));
        if (left > 0)
            QCOMPARE(qAlpha(canvas.pixel(left - 1, side / 2)), 0);
    }

    void qt_speaks_german_with_the_program()
    {
        qputenv("CVN_LANG", "de");
        QVERIFY(i18n::install_qt_translations(*qApp));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
        for (QTranslator* translator : qApp->findChildren<QTranslator*>())
        {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        qputenv("CVN_LANG", "en");
        QVERIFY(i18n::install_qt_translations(*qApp));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QVERIFY(qApp->findChildren<QTranslator*>().isEmpty());
    }
};

CVN_GUI_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
