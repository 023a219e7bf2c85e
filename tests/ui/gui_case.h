#pragma once

// What the desktop program's tests share: a main() that runs the program's own application object on an
// offscreen screen as large as a desktop's, test tabs, and answering message boxes through their buttons.
#include "../e2e/sim_case.h"
#include "ui/desktop.h"
#include "ui/main_window.h"

#include "cvn_test.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn::test
{
// Keeps every state it is given.
class RecordingTab : public ui::MainTab
{
public:
    explicit RecordingTab(ui::MainWindow& window, std::string help = {}, int bar_width = 0)
        : MainTab(window), m_help(std::move(help)), m_bar_width(bar_width)
    {}
    void update_state(const MachineState& state) override { states.push_back(state); }
    std::string help_id() const override { return m_help; }
    int preferred_bar_width() const override { return m_bar_width; }

    std::vector<MachineState> states;

private:
    std::string m_help;
    int m_bar_width;
};

// Fails every update with its message.
class ThrowingTab : public ui::MainTab
{
public:
    ThrowingTab(ui::MainWindow& window, std::string message) : MainTab(window), m_message(std::move(message)) {}
    void update_state(const MachineState&) override { throw std::runtime_error(m_message); }

private:
    std::string m_message;
};

inline ui::TabFactory recording(std::string help = {}, int bar_width = 0)
{
    return [help, bar_width](ui::MainWindow& w) { return new RecordingTab(w, help, bar_width); };
}

inline ui::TabFactory throwing(std::string message)
{
    return [message](ui::MainWindow& w) { return new ThrowingTab(w, message); };
}

// What a message box said, once it has been answered.
struct BoxSeen
{
    bool seen = false;
    QString title;
    QString text;
};

// Answers the next message box that opens (modal or not) by clicking its button, and keeps what it said.
inline std::shared_ptr<BoxSeen> answer_next_box(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<BoxSeen>();
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, button] {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || box->button(button) == nullptr)
                continue;
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            timer->stop();
            timer->deleteLater();
            QTest::mouseClick(box->button(button), Qt::LeftButton);
            return;
        }
    });
    timer->start();
    return seen;
}

// Whether a message box is on screen.
inline bool a_box_is_open()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible())
            return true;
    }
    return false;
}
} // namespace cvn::test

// The program's own application object (its last-resort handler included) on a 2560 x 1440 offscreen screen.
#define CVN_GUI_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        qputenv("QT_QPA_PLATFORM",                                                                                     \
                QByteArray("offscreen:configfile=") +                                                                  \
                    QByteArray::fromStdString(::cvn::test::data_file("ui/offscreen_screen.json").string()));           \
        ::cvn::ui::Application app(argc, argv);                                                                        \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
