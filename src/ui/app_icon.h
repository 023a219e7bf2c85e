#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>

#include <array>
#include <span>
#include <string_view>

// The application icon: the logo, defined once as SVG and rendered at run time, with a drawn fallback.
namespace cvn::ui
{
// The logo: a shield from blue to green with a white check mark, on a 64 x 64 view box.
extern const std::string_view LOGO_SVG;

inline constexpr std::array<int, 7> ICON_SIZES{16, 24, 32, 48, 64, 128, 256};

// The logo in a transparent size x size ARGB image. Throws std::runtime_error when the SVG cannot be
// rendered.
QImage render_logo(int size);

// The logo as an icon that renders each pixmap from the logo when it is asked for; its available sizes are
// ICON_SIZES. Throws as render_logo. Needs a GUI application.
QIcon app_icon();
// The shield drawn without SVG: for when the logo cannot be rendered. Needs a GUI application.
QIcon fallback_icon();
// app_icon, or fallback_icon when rendering fails for any reason.
QIcon window_icon();

// A Windows ICO file holding one PNG image per size, in that order. Throws std::runtime_error as
// render_logo, or for a size outside 1 to 256.
QByteArray ico_bytes(std::span<const int> sizes = ICON_SIZES);
// Writes ico_bytes to the file (used by the build, never by the running program). Throws
// std::runtime_error, naming the file, when it cannot be written.
void render_ico(const QString& path, std::span<const int> sizes = ICON_SIZES);
} // namespace cvn::ui
