#pragma once

#include "backend/actions.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace cvn::ui
{
// The confirmation of a batch: the header with its count, the warnings to read first (when there are any),
// one row per action in batch order, the exact script that will be sent, and Apply, Cancel and Help. Accepted
// means Apply. Window-modal to its parent, so the Help Center stays usable; F1 and Help open the dialog's
// help page without closing it. GUI thread only.
class ConfirmDialog : public QDialog
{
public:
    static constexpr const char* HELP_ID = "dialogs.confirm-apply";
    static constexpr int MIN_WIDTH = 560;
    static constexpr int SCRIPT_MAX_HEIGHT = 160;
    static constexpr int LIST_MIN_HEIGHT = 140;

    // uac_prompts above 1 adds the note that says so, before the first prompt.
    ConfirmDialog(const std::vector<backend::Action>& actions, const QString& script, const QStringList& warnings,
                  QWidget* parent, int uac_prompts = 1);

    QLabel* header() const { return m_header; }
    // Null without warnings.
    QLabel* warning_box() const { return m_warnings; }
    QListWidget* action_list() const { return m_list; }
    QPlainTextEdit* script_view() const { return m_script; }
    QPushButton* apply_button() const { return m_apply; }
    QPushButton* cancel_button() const { return m_cancel; }
    QPushButton* help_button() const { return m_help; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_header = nullptr;
    QLabel* m_warnings = nullptr;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_script = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
};

// The stylesheet of a warning box in the danger colour: text and a 1-pixel border in it, the corner radius,
// 8 pixels padding and a background of the colour at opacity 0.06.
QString danger_box_style();

// Opens the help page when the key event is the platform's help key (F1); true when it was.
bool open_help_on_key(QKeyEvent* event, const char* help_id);
} // namespace cvn::ui
