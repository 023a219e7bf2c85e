#include "ui/overview_tab.h"

#include "backend/tamper.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/text.h"
#include "ui/confirm_dialog.h"
#include "ui/help_center.h"
#include "ui/qt_text.h"
#include "ui/widgets/badges.h"
#include "ui/widgets/sections.h"
#include "ui/widgets/tables.h"
#include "ui/widgets/theme.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <map>
#include <vector>

namespace cvn::ui
{
namespace
{
constexpr int KEY_ROLE = Qt::UserRole + 1;
constexpr int LABEL_ROLE = Qt::UserRole + 2;

// A capability value for the header, escaped for rich text: "-" when absent, an empty text stays empty.
QString cap_text(const json& capability, const char* key)
{
    if (!capability.is_object() || !capability.contains(key) || capability[key].is_null())
        return QStringLiteral("-");
    return OverviewTab::value_text(capability[key]).toHtmlEscaped();
}

bool cap_flag(const json& capability, const char* key)
{
    return capability.is_object() && capability.value(key, json()) == json(true);
}

// What the header must say about the event reads: a failed read or a missing log is never "no events", and
// events left out as unreadable are named. The families share one log, so its state is said once.
QStringList event_warnings(const MachineState& state)
{
    bool failed = false;
    bool missing = false;
    bool disabled = false;
    std::size_t skipped = 0;
    for (const auto& [key, read] : state.event_reads)
    {
        failed = failed || read.failed();
        missing = missing || read.status == backend::EventLogStatus::log_missing;
        disabled = disabled || read.status == backend::EventLogStatus::log_disabled;
        skipped += read.skipped;
    }
    QStringList out;
    if (failed)
        out << q(i18n::tr("Defender's events could not be read - what was blocked is unknown"));
    if (missing)
        out << q(i18n::tr("Defender's operational event log does not exist on this machine"));
    else if (disabled)
        out << q(i18n::tr("Defender's operational event log is disabled - no new events are recorded"));
    if (skipped > 0)
        out << q(
            model::fill(i18n::tr("{n} event(s) could not be read and are left out"), {{"n", std::to_string(skipped)}}));
    return out;
}

// A setting whose mode the machine does not enforce (Network Protection on Windows Server without its opt-in), or
// where that is unknown: its "enforcement" member, else null.
json unenforced(const json& row)
{
    const json enforcement = row.is_object() ? row.value("enforcement", json(nullptr)) : json(nullptr);
    if (!enforcement.is_object() || enforcement.value("enforced", json(nullptr)) == json(true))
        return nullptr;
    return enforcement;
}

QString member_text(const json& object, const char* key)
{
    const json value = object.value(key, json(nullptr));
    return value.is_string() ? q(value.get<std::string>()) : QString();
}

// The header names such a setting with why, so that a mode set to Block never passes for one in force.
QStringList enforcement_warnings(const MachineState& state)
{
    QStringList out;
    if (!state.settings.is_array())
        return out;
    for (const json& row : state.settings)
    {
        const json enforcement = unenforced(row);
        if (enforcement.is_null())
            continue;
        out << member_text(row, "label") + QStringLiteral(" - ") + member_text(enforcement, "finding");
    }
    return out;
}
} // namespace

OverviewTab::OverviewTab(std::function<void()> reenable, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_header = new QLabel(q(i18n::tr("Loading ...")));
    m_header->setObjectName(QStringLiteral("cvn-overview-header"));
    m_header->setTextFormat(Qt::RichText);
    m_header->setWordWrap(true);
    layout->addWidget(m_header);

    m_notice = new QLabel;
    m_notice->setObjectName(QStringLiteral("cvn-overview-read-notice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->hide();
    layout->addWidget(m_notice);

    auto* tamper_row = new QHBoxLayout;
    m_tamper = new QLabel;
    m_tamper->setObjectName(QStringLiteral("cvn-overview-tamper"));
    m_tamper->setWordWrap(true);
    m_tamper->hide();
    m_tamper_button = new QPushButton(q(i18n::tr("Turn Tamper Protection back on ...")));
    m_tamper_button->hide();
    connect(m_tamper_button, &QPushButton::clicked, this, [reenable] {
        if (reenable)
            reenable();
    });
    tamper_row->addWidget(m_tamper, 1);
    tamper_row->addWidget(m_tamper_button);
    layout->addLayout(tamper_row);

    QGroupBox* group = make_group(KIND_INFO, q(i18n::tr("All settings at a glance")), "overview");
    auto* group_layout = new QVBoxLayout(group);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("cvn-overview-tree"));
    m_tree->setColumnCount(5);
    m_tree->setHeaderLabels({q(i18n::tr("Setting")), q(i18n::tr("Status")), q(i18n::tr("Current")),
                             q(i18n::tr("Recommended")), QStringLiteral("?")});
    m_tree->setRootIsDecorated(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setToolTip(q(i18n::tr("Double-click a setting row to open its help page")));
    persist_columns(m_tree, "overview");
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { activate(item); });
    group_layout->addWidget(m_tree);
    layout->addWidget(group, 1);
}

QString OverviewTab::value_text(const json& value)
{
    if (value.is_null())
        return QStringLiteral("-");
    if (value.is_boolean())
        return q(value.get<bool>() ? i18n::tr("on") : i18n::tr("off"));
    if (value.is_string())
        return q(value.get<std::string>());
    return q(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string OverviewTab::help_for_key(const QString& key)
{
    if (key.isEmpty())
        return {};
    if (key == QLatin1String(ASR_KEY))
        return "concepts.asr";
    return "settings." + key.toStdString();
}

void OverviewTab::activate(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    const std::string page = help_for_key(item->data(COL_SETTING, KEY_ROLE).toString());
    if (!page.empty())
        show_help(page);
}

void OverviewTab::keyPressEvent(QKeyEvent* event)
{
    if (!open_help_on_key(event, HELP_ID))
        QWidget::keyPressEvent(event);
}

void OverviewTab::set_read_notice(const QString& notice, bool have_state)
{
    if (!have_state)
        m_header->setText(
            notice.isEmpty()
                ? q(i18n::tr("Loading ..."))
                : QStringLiteral("<b>%1</b>").arg(q(i18n::tr("No Defender state has been read yet.")).toHtmlEscaped()));
    m_notice->setText(QStringLiteral("⚠ ") + notice);
    m_notice->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(danger_color()));
    m_notice->setVisible(!notice.isEmpty());
}

void OverviewTab::update_state(const MachineState& state)
{
    const json& cap = state.capability;
    QStringList warnings;
    if (cap.is_object() && cap.value("is_elevated", json()) != json(true))
        warnings << q(i18n::tr("not elevated - writes will prompt for UAC")).toHtmlEscaped();
    if (cap_flag(cap, "is_passive"))
        warnings << q(i18n::tr("Defender is in PASSIVE mode - many settings have no effect")).toHtmlEscaped();
    if (cap_flag(cap, "is_constrained_language"))
        warnings << q(i18n::tr("Constrained Language Mode (App Control) - reading works, applying changes needs an "
                               "environment without this policy"))
                        .toHtmlEscaped();
    for (const QString& w : event_warnings(state))
        warnings << w.toHtmlEscaped();
    const std::optional<std::string> policy_unknown = controller::policy_unknown_notice(state);
    if (policy_unknown)
        warnings << q(*policy_unknown).toHtmlEscaped();
    for (const QString& w : enforcement_warnings(state))
        warnings << w.toHtmlEscaped();
    const auto field = [&cap](const char* key) { return cap_text(cap, key).toStdString(); };
    QString header = q(model::fill(i18n::tr("<b>{os}</b> &middot; build {build} &middot; {edition}<br>Defender "
                                            "<b>{version}</b> &middot; mode {mode} &middot; PowerShell {ps}"),
                                   {{"os", field("os_caption")},
                                    {"build", field("os_build")},
                                    {"edition", field("edition_id")},
                                    {"version", field("am_product_version")},
                                    {"mode", field("am_running_mode")},
                                    {"ps", field("ps_version")}}));
    if (!warnings.isEmpty())
        header += QStringLiteral("<br><span style=\"color: %1;\">&#9888; %2</span>")
                      .arg(accent(ACCENT_ACTIONS), warnings.join(QStringLiteral(" &middot; ")));
    m_header->setText(header);

    const json tamper = cap.is_object() ? cap.value("is_tamper_protected", json()) : json();
    const bool tamper_active = backend::tamper::is_active(cap);
    if (tamper.is_boolean())
    {
        const bool on = tamper.get<bool>();
        m_tamper->setText(on ? QStringLiteral("🔒 ") + q(i18n::tr("Tamper Protection is ACTIVE"))
                             : QStringLiteral("🔓 ") + q(i18n::tr("Tamper Protection is DISABLED")));
        m_tamper->setStyleSheet(
            QStringLiteral("font-weight: 700; color: %1;").arg(on ? accent(ACCENT_SETTINGS) : danger_color()));
        m_tamper->show();
        m_tamper_button->setVisible(!on);
    }
    else
    {
        m_tamper->hide();
        m_tamper_button->hide();
    }

    m_tree->clear();
    QFont bold = m_tree->font();
    bold.setBold(true);
    std::vector<std::string> order;
    std::map<std::string, QTreeWidgetItem*> groups;
    const json& rows = state.settings.is_array() ? state.settings : json::array();
    for (const json& row : rows)
    {
        if (!row.is_object())
            continue;
        const std::string category =
            row.value("category", json("")).is_string() ? row["category"].get<std::string>() : std::string();
        QTreeWidgetItem*& group = groups[category];
        if (group == nullptr)
        {
            group = new QTreeWidgetItem(m_tree, {q(category)});
            group->setFont(COL_SETTING, bold);
            group->setExpanded(true);
        }
        const std::string severity = severity_for_setting(row, policy_unknown.has_value());
        const std::string key = row.value("key", json("")).is_string() ? row["key"].get<std::string>() : std::string();
        const QString label =
            row.value("label", json("")).is_string() ? q(row["label"].get<std::string>()) : QString::fromStdString(key);
        const auto [text, lock_tip] = tamper_marked(key, label, tamper_active);
        auto* item = new QTreeWidgetItem(group);
        item->setText(COL_SETTING, text);
        item->setText(COL_STATUS, severity_label(severity));
        item->setFont(COL_STATUS, bold);
        item->setForeground(COL_STATUS, QColor(severity_color(severity)));
        item->setText(COL_CURRENT, value_text(row.value("current", json())));
        item->setText(COL_RECOMMENDED, value_text(row.value("recommended", json())));
        const QString docs =
            row.value("msdocs_url", json("")).is_string() ? q(row["msdocs_url"].get<std::string>()) : QString();
        item->setToolTip(COL_SETTING, lock_tip ? *lock_tip + QStringLiteral("\n") + docs : docs);
        if (row.value("note", json("")).is_string() && !row["note"].get<std::string>().empty())
            item->setToolTip(COL_RECOMMENDED, q(row["note"].get<std::string>()));
        // Why a badge says what it says where the word alone cannot: the failed policy read, the way back to
        // Tamper Protection on.
        if (severity == SEVERITY_POLICY_UNKNOWN)
            item->setToolTip(COL_STATUS, q(i18n::policy_unknown_text(state.policy_read_error.value_or(""))));
        else if (key == "tamper_protection" && severity == SEVERITY_BAD)
            item->setToolTip(COL_STATUS, q(controller::tamper_off_remedy(controller::FrontEnd::desktop)));
        if (const json enforcement = unenforced(row); !enforcement.is_null())
        {
            // Beside the badge, where the column has room: the value itself is what was set.
            item->setText(COL_STATUS, item->text(COL_STATUS) + QStringLiteral(" (") +
                                          member_text(enforcement, "verdict") + QStringLiteral(")"));
            QString tip = member_text(enforcement, "finding");
            if (const QString advice = member_text(enforcement, "advice"); !advice.isEmpty())
                tip += QStringLiteral("\n") + advice;
            item->setToolTip(COL_STATUS, tip);
            item->setToolTip(COL_CURRENT, tip);
        }
        if (!key.empty())
            item->setData(COL_SETTING, KEY_ROLE, QString::fromStdString(key));
        item->setData(COL_SETTING, LABEL_ROLE, label);
    }

    // The ASR summary: every row counted under its action name (foreign rules too), coloured by the posture of
    // the known rules.
    const json& asr = state.asr_config;
    std::map<std::string, int> counts;
    int total = 0;
    if (asr.is_array())
    {
        for (const json& row : asr)
        {
            ++total;
            const json action = row.is_object() ? row.value("action", json("Unknown")) : json("Unknown");
            ++counts[action.is_string() ? action.get<std::string>() : action.dump()];
        }
    }
    QStringList parts;
    for (const auto& [name, count] : counts)
        parts << QStringLiteral("%1:%2").arg(q(name)).arg(count);
    auto* summary = new QTreeWidgetItem(m_tree);
    const QString summary_label = q(model::fill(i18n::tr("ASR rules ({n})"), {{"n", std::to_string(total)}}));
    summary->setText(COL_SETTING, summary_label);
    summary->setData(COL_SETTING, LABEL_ROLE, summary_label);
    summary->setText(COL_STATUS, parts.join(QStringLiteral(", ")));
    summary->setFont(COL_SETTING, bold);
    summary->setFont(COL_STATUS, bold);
    summary->setForeground(COL_STATUS,
                           QColor(severity_color(model::posture_severity(asr, cap_flag(cap, "is_server")))));
    summary->setData(COL_SETTING, KEY_ROLE, QString::fromLatin1(ASR_KEY));
    if (policy_unknown)
        summary->setToolTip(COL_STATUS, q(i18n::policy_unknown_text(state.policy_read_error.value_or(""))));

    // The "?" buttons, once every row exists (item widgets need their row in the tree).
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    {
        QTreeWidgetItem* item = *it;
        const QString key = item->data(COL_SETTING, KEY_ROLE).toString();
        if (key.isEmpty())
            continue;
        auto* help = new QToolButton;
        help->setText(QStringLiteral("?"));
        help->setAutoRaise(true);
        help->setToolTip(q(i18n::tr("Open this row's help page")));
        const std::string label = item->data(COL_SETTING, LABEL_ROLE).toString().toStdString();
        help->setAccessibleName(q(model::fill(i18n::tr("Help: {label}"), {{"label", label}})));
        const std::string page = help_for_key(key);
        connect(help, &QToolButton::clicked, this, [page] { show_help(page); });
        m_tree->setItemWidget(item, COL_HELP, help);
    }
    size_columns_once(m_tree);
}
} // namespace cvn::ui
