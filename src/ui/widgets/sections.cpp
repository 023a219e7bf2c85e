#include "ui/widgets/sections.h"

#include "backend/capability.h"
#include "backend/tamper.h"
#include "i18n.h"
#include "ui/qt_text.h"
#include "ui/widgets/theme.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QWidget>

#include <stdexcept>

namespace cvn::ui
{
namespace
{
QString latin(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

QGroupBox* make_group(std::string_view kind, const QString& title, std::string_view tab_id)
{
    QString glyph;
    QString caption;
    if (kind == KIND_INFO)
    {
        glyph = QStringLiteral("ⓘ");
        caption = q(i18n::tr("read-only"));
    }
    else if (kind == KIND_SETTINGS)
    {
        glyph = QStringLiteral("⚙");
        caption = q(i18n::tr("adjustable"));
    }
    else if (kind == KIND_ACTIONS)
    {
        glyph = QStringLiteral("▶");
        caption = q(i18n::tr("actions"));
    }
    else
    {
        throw std::invalid_argument("unknown group kind: " + std::string(kind));
    }
    auto* group = new QGroupBox(glyph + QStringLiteral("  ") + title + QStringLiteral(" — ") + caption);
    const QString name = QStringLiteral("cvn-%1-group").arg(latin(kind));
    group->setObjectName(name);
    const QString frame = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                              ? QGuiApplication::palette().color(QPalette::Mid).name()
                              : QStringLiteral("#808080");
    const QString edge = tab_accent(tab_id);
    group->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: 1px solid %2; border-left: 3px solid %3; "
                                        "border-radius: %4px; margin-top: 10px; padding-top: 6px; }"
                                        "QGroupBox#%1::title { subcontrol-origin: margin; subcontrol-position: "
                                        "top left; left: 10px; padding: 0px 4px; color: %5; font-weight: 600; }")
                             .arg(name, frame, rgba(edge, 0.85))
                             .arg(RADIUS)
                             .arg(edge));
    return group;
}

QLabel* lead(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("cvn-lead"));
    label->setWordWrap(true);
    label->setStyleSheet(muted_style() + QStringLiteral(" font-style: italic;"));
    return label;
}

QHBoxLayout* button_row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    return row;
}

std::pair<QString, std::optional<QString>> tamper_marked(std::string_view setting_key, const QString& text, bool active)
{
    if (!backend::tamper::is_protected(setting_key))
        return {text, std::nullopt};
    const QString mark = active ? QStringLiteral("🔒 ") : QStringLiteral("🔓 ");
    return {mark + text, q(i18n::tr("Protected by Tamper Protection - a change here only takes effect while Tamper "
                                    "Protection is off (CVN guides you through it)."))};
}

QString state_reason(std::string_view state)
{
    if (state == backend::STATE_MANAGED)
        return q(i18n::tr("managed by Group Policy / Intune - change it there"));
    if (state == backend::STATE_UNSUPPORTED)
        return q(i18n::tr("not supported on this platform"));
    if (state == backend::STATE_READONLY)
        return q(i18n::tr("read-only by design (shown for information)"));
    return QString::fromUtf8(state.data(), static_cast<qsizetype>(state.size()));
}

QString fmt_value(const json& value)
{
    if (value.is_null())
        return q(i18n::tr("unknown"));
    if (value.is_boolean())
        return q(value.get<bool>() ? i18n::tr("on") : i18n::tr("off"));
    if (value.is_string())
        return q(value.get<std::string>());
    return q(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

void clear_layout(QLayout* layout)
{
    if (layout == nullptr)
        return;
    while (QLayoutItem* item = layout->takeAt(0))
    {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* child = item->layout())
            clear_layout(child);
        delete item;
    }
}
} // namespace cvn::ui
