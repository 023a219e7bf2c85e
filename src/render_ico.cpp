// cvn-render-ico: a build step, never shipped. Renders the logo into the files the build installs: the
// Windows icon (corvane.ico) with its resource script (corvane.rc), and for other desktops the SVG and a
// 256-pixel PNG.
//
//   cvn-render-ico OUTPUT_FOLDER
#include "ui/app_icon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

namespace
{
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: cvn-render-ico OUTPUT_FOLDER\n");
        return 2;
    }
    // No display is needed to render into images.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
    {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    try
    {
        cvn::ui::render_ico(out.filePath(QStringLiteral("corvane.ico")));
        const QByteArray svg(cvn::ui::LOGO_SVG.data(), static_cast<qsizetype>(cvn::ui::LOGO_SVG.size()));
        // The resource script names the icon beside it; the first icon resource is the executable's.
        if (!write_file(out.filePath(QStringLiteral("corvane.rc")), "IDI_ICON1 ICON \"corvane.ico\"\n") ||
            !write_file(out.filePath(QStringLiteral("corvane.svg")), svg) ||
            !cvn::ui::render_logo(256).save(out.filePath(QStringLiteral("corvane.png")), "PNG"))
        {
            std::fprintf(stderr, "cannot write the icon files in %s\n", argv[1]);
            return 1;
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
