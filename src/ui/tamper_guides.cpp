#include "ui/tamper_guides.h"

#include "backend/tamper.h"
#include "controller_flow.h"
#include "ui/confirm_dialog.h"
#include "ui/widgets/theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace cvn::ui
{
namespace
{
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

QLabel* headline(const QString& glyph, const std::string& text)
{
    auto* label = new QLabel(glyph + QStringLiteral("  ") + q(text));
    label->setObjectName(QStringLiteral("cvn-guide-headline"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 12pt;").arg(danger_color()));
    return label;
}

// The guide's initial size, grown in height where the wrapped texts need more (a longer language).
void size_guide(QDialog* guide, int width, int height)
{
    QLayout* layout = guide->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : guide->sizeHint().height();
    guide->resize(width, std::max(height, needed));
}

QLabel* wrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
} // namespace

void open_windows_security()
{
    QDesktopServices::openUrl(
        QUrl(QString::fromLatin1(backend::tamper::SECURITY_SETTINGS_URI.data(),
                                 static_cast<qsizetype>(backend::tamper::SECURITY_SETTINGS_URI.size()))));
}

TamperChangeWizard::TamperChangeWizard(const std::vector<backend::Action>& actions, std::function<void()> open_security,
                                       QWidget* parent, std::size_t rest)
    : QDialog(parent)
{
    const controller::TamperGuide guide = controller::tamper_guide(actions, controller::FrontEnd::desktop);
    setWindowTitle(q(guide.window_title));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline(QStringLiteral("🔒"), guide.title));
    layout->addWidget(wrapped(q(guide.intro)));

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("cvn-guide-actions"));
    m_list->setAlternatingRowColors(true);
    m_list->setMaximumHeight(120);
    for (const std::string& setting : guide.settings)
        m_list->addItem(q(setting));
    layout->addWidget(m_list);

    QString steps = q(guide.steps_title);
    for (const std::string& step : guide.steps)
        steps += QStringLiteral("\n") + q(step);
    steps += QStringLiteral("\n\n") + q(guide.caution);
    layout->addWidget(wrapped(steps));

    m_security = new QPushButton(q(guide.link_label));
    connect(m_security, &QPushButton::clicked, this, [open_security] {
        if (open_security)
            open_security();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(m_security);
    row->addStretch(1);
    layout->addLayout(row);

    if (rest > 0)
    {
        layout->addWidget(wrapped(q(controller::tamper_rest_note(rest))));
        m_rest = new QPushButton(q(controller::tamper_rest_label(rest)));
        connect(m_rest, &QPushButton::clicked, this, [this] {
            m_rest_chosen = true;
            accept();
        });
    }
    layout->addStretch(1);
    m_close = new QPushButton(q(guide.close_label));
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (m_rest != nullptr)
        buttons->addWidget(m_rest);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    size_guide(this, 520, 420);
}

void TamperChangeWizard::keyPressEvent(QKeyEvent* event)
{
    if (!open_help_on_key(event, HELP_ID))
        QDialog::keyPressEvent(event);
}

TamperReenableWizard::TamperReenableWizard(std::function<void()> open_security, Verify verify, QWidget* parent)
    : QDialog(parent), m_verify(std::move(verify))
{
    const controller::ReenableGuide guide = controller::reenable_guide();
    setWindowTitle(q(guide.window_title));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline(QStringLiteral("🔓"), guide.title));
    layout->addWidget(wrapped(q(guide.body)));

    m_security = new QPushButton(q(controller::security_link_label()));
    connect(m_security, &QPushButton::clicked, this, [open_security] {
        if (open_security)
            open_security();
    });
    m_check = new QPushButton(q(guide.check_label));
    connect(m_check, &QPushButton::clicked, this, &TamperReenableWizard::check);
    auto* row = new QHBoxLayout;
    row->addWidget(m_security);
    row->addWidget(m_check);
    row->addStretch(1);
    layout->addLayout(row);

    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("cvn-guide-result"));
    m_result->setWordWrap(true);
    layout->addWidget(m_result);
    layout->addStretch(1);

    m_close = new QPushButton(q(guide.close_label));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    size_guide(this, 520, 340);
}

void TamperReenableWizard::check()
{
    if (!m_verify)
        return;
    m_check->setEnabled(false);
    QPointer<TamperReenableWizard> self(this);
    m_verify([self](const QString& summary, bool protection_on) {
        // The guide may have been closed while the read ran.
        if (self.isNull())
            return;
        self->m_result->setText(summary);
        self->m_result->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;")
                                          .arg(protection_on ? accent(ACCENT_SETTINGS) : danger_color()));
        self->m_check->setEnabled(true);
    });
}

void TamperReenableWizard::keyPressEvent(QKeyEvent* event)
{
    if (!open_help_on_key(event, HELP_ID))
        QDialog::keyPressEvent(event);
}
} // namespace cvn::ui
