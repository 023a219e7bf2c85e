#include "ui/app_icon.h"

#include "model/product.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QSaveFile>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QtEndian>

#include <algorithm>
#include <stdexcept>

namespace cvn::ui
{
const std::string_view LOGO_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)svg"
    R"svg(<defs><linearGradient id="cvn-g" x1="0" y1="0" x2="0" y2="1">)svg"
    R"svg(<stop offset="0" stop-color="#2f6fe0"/><stop offset="1" stop-color="#137333"/></linearGradient></defs>)svg"
    R"svg(<path d="M32 3.5 L57.5 11.5 V30 C57.5 45.2 46.3 56.4 32 61.5 C17.7 56.4 6.5 45.2 6.5 30 V11.5 Z" )svg"
    R"svg(fill="url(#cvn-g)"/>)svg"
    R"svg(<path d="M32 3.5 L57.5 11.5 V30 C57.5 45.2 46.3 56.4 32 61.5 C17.7 56.4 6.5 45.2 6.5 30 V11.5 Z" )svg"
    R"svg(fill="none" stroke="#0d3b8a" stroke-width="1.6" stroke-opacity="0.30"/>)svg"
    R"svg(<path d="M21 33 L28.5 41.5 L44 22.5" fill="none" stroke="#ffffff" stroke-width="6.5" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</svg>)svg";

QImage render_logo(int size)
{
    QSvgRenderer renderer(QByteArray(LOGO_SVG.data(), static_cast<qsizetype>(LOGO_SVG.size())));
    if (!renderer.isValid() || size <= 0)
        throw std::runtime_error("the logo cannot be rendered");
    QImage image(size, size, QImage::Format_ARGB32);
    if (image.isNull())
        throw std::runtime_error("no image for the logo");
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

namespace
{
// The logo drawn at the size asked for, when it is asked for. Pixmaps of every icon size kept for the whole
// run (the largest alone takes 256 KB) would buy nothing: the window and the tray show one or two sizes.
class LogoIconEngine : public QIconEngine
{
public:
    QIconEngine* clone() const override { return new LogoIconEngine; }
    QString key() const override { return QStringLiteral("cvn-logo"); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(0, std::min(size.width(), size.height()));
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : ICON_SIZES)
            sizes.append(QSize(size, size));
        return sizes;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = actualSize(size, mode, state).width();
        if (side <= 0)
            return {};
        QPixmap pixmap;
        try
        {
            pixmap = QPixmap::fromImage(render_logo(side));
        }
        catch (const std::exception&)
        {
            // Nothing may leave a paint through Qt; app_icon has proven the logo renders.
            return {};
        }
        // Disabled and selected looks as the style makes them for any other icon.
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            if (QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
                !generated.isNull())
                return generated;
        }
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        const QSize side = actualSize(rect.size(), mode, state);
        QPixmap drawn = pixmap(side * ratio, mode, state);
        if (drawn.isNull())
            return;
        drawn.setDevicePixelRatio(ratio);
        QRect target(QPoint(), side);
        target.moveCenter(rect.center());
        painter->drawPixmap(target, drawn);
    }
};
} // namespace

QIcon app_icon()
{
    // Fails here, where window_icon can still fall back, rather than at the first paint.
    (void)render_logo(ICON_SIZES.front());
    return QIcon(new LogoIconEngine);
}

QIcon fallback_icon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#1a56c4")));
    painter.drawPolygon(QPolygon({{32, 4}, {58, 14}, {58, 34}, {32, 60}, {6, 34}, {6, 14}}));
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Segoe UI"), 26);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 4, 64, 56), Qt::AlignCenter, QString(QChar::fromLatin1(model::PRODUCT_NAME.front())));
    painter.end();
    return QIcon(pixmap);
}

QIcon window_icon()
{
    try
    {
        return app_icon();
    }
    catch (...)
    {
        return fallback_icon();
    }
}

QByteArray ico_bytes(std::span<const int> sizes)
{
    QList<QByteArray> images;
    for (const int size : sizes)
    {
        if (size < 1 || size > 256)
            throw std::runtime_error("an icon size outside 1 to 256: " + std::to_string(size));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!render_logo(size).save(&buffer, "PNG"))
            throw std::runtime_error("the logo cannot be written as PNG");
        images.append(png);
    }
    QByteArray out;
    const auto u16 = [&out](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
    };
    const auto u32 = [&out](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    };
    const auto count = static_cast<quint16>(images.size());
    u16(0);
    u16(1);
    u16(count);
    quint32 offset = 6 + 16 * quint32(count);
    for (qsizetype i = 0; i < images.size(); ++i)
    {
        const int size = sizes[static_cast<std::size_t>(i)];
        // One byte each for width and height, 0 standing for 256.
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // colour count
        out.append('\0'); // reserved
        u16(1);           // planes
        u16(32);          // bits per pixel
        u32(static_cast<quint32>(images[i].size()));
        u32(offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

void render_ico(const QString& path, std::span<const int> sizes)
{
    const QByteArray bytes = ico_bytes(sizes);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}
} // namespace cvn::ui
