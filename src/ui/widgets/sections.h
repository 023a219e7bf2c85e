#pragma once

#include "json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QWidget;

// The building blocks every tab shares: groups that say whether their content is information, adjustable or
// actions, the lead line, the right-aligned button row, the Tamper Protection lock mark and value texts.
namespace cvn::ui
{
// Group kinds.
inline constexpr std::string_view KIND_INFO = "info";
inline constexpr std::string_view KIND_SETTINGS = "settings";
inline constexpr std::string_view KIND_ACTIONS = "actions";

// A group box titled "{glyph}  {title} — {caption}" (ⓘ read-only, ⚙ adjustable, ▶ actions), named
// "cvn-{kind}-group", framed and edged in the tab's accent. Throws std::invalid_argument for another kind.
QGroupBox* make_group(std::string_view kind, const QString& title, std::string_view tab_id);

// The one-sentence opening line of a work tab: word-wrapped, muted, italic, named "cvn-lead".
QLabel* lead(const QString& text);

// A row with a stretch first and the widgets after it, so action buttons sit right-aligned.
QHBoxLayout* button_row(std::initializer_list<QWidget*> widgets);

// The display text and tooltip of a setting's name: "🔒 " (Tamper Protection active) or "🔓 " (off or
// unknown) before the text and an explaining tooltip when Tamper Protection guards the setting (documented
// or seen on this machine); otherwise the text as it is and no tooltip.
std::pair<QString, std::optional<QString>> tamper_marked(std::string_view setting_key, const QString& text,
                                                         bool active);

// Why a setting cannot be adjusted, for the states "managed", "unsupported" and "readonly"; any other state
// as its own text.
QString state_reason(std::string_view state);

// "unknown" for null, "on"/"off" for a boolean, the plain text of anything else.
QString fmt_value(const json& value);

// Takes every item out of the layout, front first, and schedules each widget among them (nested layouts
// included) for deletion.
void clear_layout(QLayout* layout);
} // namespace cvn::ui
