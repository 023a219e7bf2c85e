/*
 * Builds the batch confirmation from top to bottom, taking every text from the shared controller
 * flow module. The order is: the header with an optional multiple-prompt note, an optional
 * danger-styled warning box, one list row per action, the read-only script, and the button box.
 * danger_box_style and open_help_on_key are helpers the dialog uses itself. Its key handler tries
 * the help key before the ordinary QDialog handling.
 */
#include "ui/confirm_dialog.h"

#include "controller_flow.h"
#include "i18n.h"
#include "ui/help_center.h"
#include "ui/qt_text.h"
#include "ui/widgets/theme.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvn::ui
{
QString danger_box_style()
{
    const QString danger = danger_color();
    // %1 appears twice, so one arg fills both the text colour and the border colour; %3 is the
    // same colour at 6 percent opacity.
    return QStringLiteral("color: %1; border: 1px solid %1; border-radius: %2px; padding: 8px; background: %3;")
        .arg(danger)
        .arg(RADIUS)
        .arg(rgba(danger, 0.06));
}

bool open_help_on_key(QKeyEvent* event, const char* help_id)
{
    // Any other key returns false, so the caller passes the event on to its default handler.
    if (!event->matches(QKeySequence::HelpContents))
        return false;
    show_help(std::string(help_id));
    // Accepting the event keeps it from also reaching the parent widget.
    event->accept();
    return true;
}

ConfirmDialog::ConfirmDialog(const std::vector<backend::Action>& actions, const QString& script,
                             const QStringList& warnings, QWidget* parent, int uac_prompts)
    : QDialog(parent)
{
    setWindowTitle(q(controller::confirm_title()));
    setMinimumWidth(MIN_WIDTH);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    QString header = q(controller::confirm_header(actions.size()));
    // The header is rich text, so only the appended note is HTML-escaped; the two br tags put a
    // blank line before it.
    if (uac_prompts > 1)
        header += QStringLiteral("<br><br>") + q(controller::multiple_prompts_note(uac_prompts)).toHtmlEscaped();
    m_header = new QLabel(header);
    m_header->setObjectName(QStringLiteral("cvn-confirm-header"));
    m_header->setTextFormat(Qt::RichText);
    m_header->setWordWrap(true);
    layout->addWidget(m_header);

    if (!warnings.isEmpty())
    {
        m_warnings = new QLabel(QStringLiteral("⚠ ") + q(controller::warnings_heading()) + QStringLiteral("\n\n") +
                                warnings.join(QStringLiteral("\n\n")));
        m_warnings->setObjectName(QStringLiteral("cvn-confirm-warnings"));
        // Plain text keeps warning strings from being read as markup, and selecting by mouse lets
        // the user copy them.
        m_warnings->setTextFormat(Qt::PlainText);
        m_warnings->setWordWrap(true);
        m_warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_warnings->setStyleSheet(danger_box_style());
        layout->addWidget(m_warnings);
    }

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("cvn-confirm-actions"));
    m_list->setWordWrap(true);
    // Long summaries wrap within the width instead of scrolling sideways; a few rows always show.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMinimumHeight(LIST_MIN_HEIGHT);
    for (const backend::Action& a : actions)
        m_list->addItem(q(controller::action_text(a)));
    // Stretch factor 1 gives the list all extra vertical space when the dialog grows.
    layout->addWidget(m_list, 1);

    layout->addWidget(new QLabel(q(controller::script_heading())));
    m_script = new QPlainTextEdit(script);
    m_script->setObjectName(QStringLiteral("cvn-confirm-script"));
    m_script->setReadOnly(true);
    // With SCRIPT_MAX_HEIGHT 160, the script view ranges from 80 to 160 pixels.
    m_script->setMinimumHeight(SCRIPT_MAX_HEIGHT / 2);
    m_script->setMaximumHeight(SCRIPT_MAX_HEIGHT);
    // No wrapping keeps each script line exactly as it will be sent and scrolls sideways instead.
    m_script->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_script);

    auto* buttons = new QDialogButtonBox;
    m_apply = buttons->addButton(q(i18n::tr("Apply")), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(q(i18n::tr("Cancel")), QDialogButtonBox::RejectRole);
    m_help = buttons->addButton(q(i18n::tr("Help")), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Help opens the page without closing the dialog, so the batch can still be applied or
    // cancelled afterwards.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { show_help(std::string(HELP_ID)); });
    layout->addWidget(buttons);
    // Applying is a decision: Enter in the list must not make it.
    m_cancel->setDefault(true);
    m_list->setFocus();
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event)
{
    if (!open_help_on_key(event, HELP_ID))
        QDialog::keyPressEvent(event);
}
} // namespace cvn::ui
