// The application stylesheet, in a file without a Qt meta-object class: Qt 6.4's moc silently drops a file
// with such a class when it also holds a raw string with quotes, like the one below.
#include "ui/widgets/theme.h"

#include <utility>
#include <vector>

namespace cvn::ui
{
namespace
{
// Button faces, pop-ups and scroll bars are left to Fusion; only the surfaces the program owns are styled.
constexpr const char* TEMPLATE = R"css(
* { font-family: "@family@"; font-size: @size@pt; }

QAbstractItemView {
    border: 1px solid @line@;
    border-radius: 4px;
    alternate-background-color: @zebra@;
    gridline-color: transparent;
    selection-background-color: @selection@;
    selection-color: @selection_text@;
}
QAbstractItemView::item { padding: 2px 12px 2px 4px; }

QHeaderView::section {
    background: transparent;
    font-weight: 600;
    padding: 4px 8px;
    border: none;
    border-right: 1px solid @header_line@;
    border-bottom: 1px solid @header_line@;
}
QHeaderView::section:last { border-right: none; }
QTableCornerButton::section { background: transparent; border: none; }

QLineEdit, QComboBox, QSpinBox { padding: 3px 6px; min-height: 22px; }
QPushButton { padding: 5px 14px; }
QToolButton { padding: 2px 6px; }

QCheckBox, QRadioButton { spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator {
    width: 18px;
    height: 18px;
    border: 2px solid @muted@;
    background: transparent;
}
QCheckBox::indicator { border-radius: 4px; }
QRadioButton::indicator { border-radius: 10px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: @header_line@; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { border-color: @green@; background: @green@; }

QStatusBar { border-top: 1px solid @line@; }

QTabWidget::pane {
    border: 1px solid @line@;
    border-radius: 4px;
    top: -1px;
    background: @tab_active@;
}
QTabBar { qproperty-drawBase: 0; }
QTabBar::tab {
    background: @tab_inactive@;
    color: @muted@;
    border: 1px solid @line@;
    border-bottom: none;
    border-top-left-radius: 5px;
    border-top-right-radius: 5px;
    padding: 6px 18px;
    margin-right: 3px;
    margin-top: 4px;
}
QTabBar::tab:hover:!selected { background: @zebra@; color: @text@; }
QTabBar::tab:selected {
    background: @tab_active@;
    color: @text@;
    font-weight: 700;
    border-bottom: 1px solid @tab_active@;
    border-top: 3px solid transparent;
    margin-top: 0px;
    padding-bottom: 7px;
}
QTabBar::tab:disabled { color: @muted@; }
)css";

QString hex(const QColor& color)
{
    return color.name();
}
} // namespace

QString application_stylesheet(const QPalette& palette, const QFont& font)
{
    const bool dark = is_dark(palette);
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::WindowText);
    const QString family = font.family().replace(QLatin1Char('"'), QString());
    const std::vector<std::pair<const char*, QString>> values{
        {"@family@", family},
        {"@size@", QString::number(font.pointSize() > 0 ? font.pointSize() : 11)},
        {"@line@", hex(palette.color(QPalette::Mid))},
        {"@zebra@", hex(dark ? base.lighter(113) : base.darker(104))},
        {"@header_line@", hex(palette.color(dark ? QPalette::Light : QPalette::Dark))},
        {"@selection@", hex(palette.color(QPalette::Highlight))},
        {"@selection_text@", hex(palette.color(QPalette::HighlightedText))},
        {"@muted@", muted_color(palette)},
        {"@text@", hex(text)},
        {"@tab_active@", hex(dark ? window.lighter(128) : base)},
        {"@tab_inactive@", hex(dark ? window.darker(112) : window.darker(106))},
        {"@green@", accent(ACCENT_SETTINGS, dark)},
    };
    QString sheet = QString::fromUtf8(TEMPLATE).trimmed();
    for (const auto& [token, value] : values)
        sheet.replace(QLatin1String(token), value);
    return sheet + QLatin1Char('\n');
}
} // namespace cvn::ui
