#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <array>
#include <string_view>

class QApplication;
class QWidget;

// The program's one visual language: the Fusion style, the base font, one application stylesheet generated
// from the live palette (so a dark palette stays readable), semantic accents and one accent per main tab.
// Everything here runs on the GUI thread.
namespace cvn::ui
{
// Corner radius of groups and frames, in pixels.
inline constexpr int RADIUS = 6;

// The semantic accents: information, adjustable (good), actions (warnings) and danger.
inline constexpr std::string_view ACCENT_INFO = "info";
inline constexpr std::string_view ACCENT_SETTINGS = "settings";
inline constexpr std::string_view ACCENT_ACTIONS = "actions";
inline constexpr std::string_view ACCENT_DANGER = "danger";

// The main tab ids in display order; "np" colours only the Network Protection sub-tabs.
inline constexpr std::array<std::string_view, 8> TAB_IDS{"overview",   "harden", "asr",     "cfa",
                                                         "exclusions", "events", "history", "system"};

// Fusion, the application font at 11 point and the stylesheet generated from the current palette.
void apply_theme(QApplication& app);
// Only Fusion and the application font, without the stylesheet (the start-up benchmark's bare window).
void apply_style_and_font(QApplication& app);
// The application stylesheet for a palette and font (what apply_theme installs).
QString application_stylesheet(const QPalette& palette, const QFont& font);

// True when the application palette's window colour has a lightness below 128; false without an application.
bool is_dark();
bool is_dark(const QPalette& palette);
// A palette for the dark look where the platform does not give one (tests, screenshots, Linux).
QPalette dark_palette();

// Colour text ("#rrggbb") of a semantic accent for the current palette (or for a dark or light one); an
// unknown kind gives the info accent.
QString accent(std::string_view kind);
QString accent(std::string_view kind, bool dark);
// Colour text of a tab's accent for the current palette; an unknown id gives the overview colour.
QString tab_accent(std::string_view tab_id);
QString danger_color();
// The blend of window text and window colour, 3 parts to 2, each channel rounded down ("#8a8f98" without
// an application), of the application palette or of the given one.
QString muted_color();
QString muted_color(const QPalette& palette);
// "color: {muted};"
QString muted_style();
// "color: {actions accent}; font-weight: 600;"
QString warn_style();
// rgba(r, g, b, a) for a "#rrggbb" colour, alpha = opacity (0 to 1) times 255, rounded down.
QString rgba(const QString& hex, double opacity);

// Selected rows of every item view on the page in the tab's accent (black text on a light accent, white
// otherwise) and checked check boxes filled with it.
void tint_tab(QWidget* page, std::string_view tab_id);

// The marker after which set_main_tab_width's rule sits in the application stylesheet.
inline constexpr std::string_view MAIN_TAB_WIDTH_MARKER = "/* cvn-main-tab-width */";
// The object name of the main window's tab bar.
inline constexpr std::string_view MAIN_TABBAR_NAME = "cvn-main-tabbar";
// Gives every tab of the main tab bar this minimum width; a second call replaces the first rule.
void set_main_tab_width(QApplication& app, int width);
} // namespace cvn::ui
