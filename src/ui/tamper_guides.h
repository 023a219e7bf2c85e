#pragma once

#include "backend/actions.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace cvn::ui
{
// Opens SECURITY_SETTINGS_URI with the desktop's URL handler.
void open_windows_security();

// The guide shown instead of a confirmation when Tamper Protection would silently ignore part of a batch: the
// guarded actions, the steps, a button that opens Windows Security (the guide stays open) and "Understood".
// With a non-empty rest it also offers to apply the unguarded rest of the batch: that button closes the guide
// with rest_chosen() true. It applies nothing itself. Window-modal; F1 opens the Tamper Protection page.
class TamperChangeWizard : public QDialog
{
public:
    static constexpr const char* HELP_ID = "settings.tamper_protection";

    TamperChangeWizard(const std::vector<backend::Action>& actions, std::function<void()> open_security,
                       QWidget* parent, std::size_t rest = 0);

    bool rest_chosen() const { return m_rest_chosen; }
    QListWidget* action_list() const { return m_list; }
    QPushButton* security_button() const { return m_security; }
    QPushButton* close_button() const { return m_close; }
    // Null without a rest to offer.
    QPushButton* rest_button() const { return m_rest; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QListWidget* m_list = nullptr;
    QPushButton* m_security = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_rest = nullptr;
    bool m_rest_chosen = false;
};

// The guide back to Tamper Protection on. Its status check starts verify with a callback and returns at once:
// verify runs the read on a worker and calls back on the GUI thread with the summary and whether protection is
// on. Until then the check button stays disabled. Window-modal; F1 opens the Tamper Protection page.
class TamperReenableWizard : public QDialog
{
public:
    static constexpr const char* HELP_ID = "settings.tamper_protection";
    using Done = std::function<void(const QString& summary, bool protection_on)>;
    using Verify = std::function<void(Done done)>;

    TamperReenableWizard(std::function<void()> open_security, Verify verify, QWidget* parent);

    QPushButton* security_button() const { return m_security; }
    QPushButton* check_button() const { return m_check; }
    QPushButton* close_button() const { return m_close; }
    QLabel* result_label() const { return m_result; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void check();

    Verify m_verify;
    QPushButton* m_security = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_result = nullptr;
};
} // namespace cvn::ui
