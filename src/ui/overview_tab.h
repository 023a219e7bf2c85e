#pragma once

#include "backend/machine_state.h"
#include "json.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvn::ui
{
// The complete Defender state at a glance, read-only: the header with the system and the conditions that
// limit what the program can do, the Tamper Protection line with its guide, and the tree of every catalog
// setting with its badge, its value and the recommendation, ending in one summary row for the ASR rules.
// Activating a row (double-click, Enter) or its "?" button opens its help page. Rebuilt whole from each
// state. GUI thread only.
class OverviewTab : public QWidget
{
public:
    static constexpr const char* HELP_ID = "ui.tab-overview";
    // The key stored on the ASR summary row.
    static constexpr const char* ASR_KEY = "_asr";
    enum Column
    {
        COL_SETTING,
        COL_STATUS,
        COL_CURRENT,
        COL_RECOMMENDED,
        COL_HELP,
    };

    // reenable opens the guide back to Tamper Protection on (the window's launch_reenable_wizard).
    explicit OverviewTab(std::function<void()> reenable, QWidget* parent = nullptr);

    void update_state(const MachineState& state);
    // Shows the window's word on the last read under the header (empty: hides it). Without a state the header
    // says that none has been read, instead of "Loading ...".
    void set_read_notice(const QString& notice, bool have_state);

    QLabel* header() const { return m_header; }
    QLabel* read_notice() const { return m_notice; }
    QLabel* tamper_label() const { return m_tamper; }
    QPushButton* tamper_button() const { return m_tamper_button; }
    QTreeWidget* tree() const { return m_tree; }

    // The help page a row opens: "concepts.asr" for the ASR summary, "settings.{key}" for a setting, empty for
    // a category row.
    static std::string help_for_key(const QString& key);
    // A value as the tree shows it: "-" when absent, "on"/"off", otherwise its plain text.
    static QString value_text(const json& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activate(QTreeWidgetItem* item);

    QLabel* m_header = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_tamper = nullptr;
    QPushButton* m_tamper_button = nullptr;
    QTreeWidget* m_tree = nullptr;
};
} // namespace cvn::ui
