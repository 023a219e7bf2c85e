#include "ui/widgets/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

namespace cvn::ui
{
namespace
{
struct AccentPair
{
    std::string_view id;
    const char* light;
    const char* dark;
};

constexpr std::array<AccentPair, 4> SEMANTIC{{
    {ACCENT_INFO, "#1a56c4", "#8ab4f8"},
    {ACCENT_SETTINGS, "#137333", "#81c995"},
    {ACCENT_ACTIONS, "#b06000", "#fdc06c"},
    {ACCENT_DANGER, "#b00020", "#f28b9b"},
}};

constexpr std::array<AccentPair, 9> TABS{{
    {"overview", "#5f6368", "#9aa0a6"},
    {"system", "#5f6368", "#9aa0a6"},
    {"harden", "#c5221f", "#f28b82"},
    {"asr", "#d5680a", "#fcad70"},
    {"cfa", "#b07900", "#f2c25a"},
    {"exclusions", "#137333", "#81c995"},
    {"events", "#8a7600", "#ffe14d"},
    {"history", "#1a56c4", "#8ab4f8"},
    {"np", "#1967d2", "#7baaf7"},
}};

bool have_gui_application()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

template <std::size_t N> QString pick(const std::array<AccentPair, N>& table, std::string_view id, bool dark)
{
    const AccentPair* found = &table.front();
    for (const AccentPair& pair : table)
    {
        if (pair.id == id)
            found = &pair;
    }
    return QString::fromLatin1(dark ? found->dark : found->light);
}
} // namespace

void apply_style_and_font(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    font.setPointSize(11);
    QApplication::setFont(font);
}

void apply_theme(QApplication& app)
{
    apply_style_and_font(app);
    app.setStyleSheet(application_stylesheet(QApplication::palette(), QApplication::font()));
}

bool is_dark()
{
    return have_gui_application() && is_dark(QGuiApplication::palette());
}

bool is_dark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette dark_palette()
{
    QPalette p;
    const QColor window(0x20, 0x21, 0x24);
    const QColor base(0x17, 0x18, 0x1b);
    const QColor text(0xe8, 0xea, 0xed);
    const QColor disabled(0x80, 0x86, 0x8b);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x29, 0x2a, 0x2d));
    p.setColor(QPalette::ToolTipBase, QColor(0x30, 0x31, 0x34));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x2d, 0x2e, 0x31));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4c, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x3c, 0x3e, 0x42));
    p.setColor(QPalette::Mid, QColor(0x3c, 0x40, 0x43));
    p.setColor(QPalette::Dark, QColor(0x10, 0x11, 0x13));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xf8));
    p.setColor(QPalette::HighlightedText, QColor(0x20, 0x21, 0x24));
    p.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    p.setColor(QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

QString accent(std::string_view kind)
{
    return accent(kind, is_dark());
}

QString accent(std::string_view kind, bool dark)
{
    return pick(SEMANTIC, kind, dark);
}

QString tab_accent(std::string_view tab_id)
{
    return pick(TABS, tab_id, is_dark());
}

QString danger_color()
{
    return accent(ACCENT_DANGER);
}

QString muted_color()
{
    if (!have_gui_application())
        return QStringLiteral("#8a8f98");
    return muted_color(QGuiApplication::palette());
}

QString muted_color(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const auto blend = [](int a, int b) { return (3 * a + 2 * b) / 5; };
    return QColor(blend(text.red(), window.red()), blend(text.green(), window.green()),
                  blend(text.blue(), window.blue()))
        .name();
}

QString muted_style()
{
    return QStringLiteral("color: %1;").arg(muted_color());
}

QString warn_style()
{
    return QStringLiteral("color: %1; font-weight: 600;").arg(accent(ACCENT_ACTIONS));
}

QString rgba(const QString& hex, double opacity)
{
    const QColor color(hex);
    // A hair above the product keeps 0.6 * 255 at 153 despite binary fractions.
    const int alpha = static_cast<int>(std::floor(std::clamp(opacity, 0.0, 1.0) * 255.0 + 1e-9));
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

void tint_tab(QWidget* page, std::string_view tab_id)
{
    const QString color = tab_accent(tab_id);
    const QString text = QColor(color).lightness() > 140 ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
    page->setStyleSheet(QStringLiteral("QAbstractItemView { selection-background-color: %1; selection-color: %2; }"
                                       "QAbstractItemView::item:selected { background: %1; color: %2; }"
                                       "QCheckBox::indicator:checked { background: %1; border: 2px solid %1; }")
                            .arg(color, text));
}

void set_main_tab_width(QApplication& app, int width)
{
    QString sheet = app.styleSheet();
    const QString marker = QString::fromLatin1(MAIN_TAB_WIDTH_MARKER.data(), MAIN_TAB_WIDTH_MARKER.size());
    if (const qsizetype at = sheet.indexOf(marker); at >= 0)
        sheet.truncate(at);
    while (sheet.endsWith(QLatin1Char('\n')))
        sheet.chop(1);
    sheet += QStringLiteral("\n%1\nQTabBar#%2::tab { min-width: %3px; }\n")
                 .arg(marker, QString::fromLatin1(MAIN_TABBAR_NAME.data(), MAIN_TABBAR_NAME.size()))
                 .arg(width);
    app.setStyleSheet(sheet);
}
} // namespace cvn::ui
