#include "shell/imagelists.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {

// `ink` draws the outlines: the design's dark grey on a light background, the
// palette's text colour on a dark one.
using Painter = void (*)(QPainter &, const QColor &ink);

// Paints a picture of the 16 x 16 design grid at the size asked, when it is asked:
// nothing is drawn at start-up, and every size and scale is sharp. Each pixmap made is
// kept, so that a list of many entries paints its icon once per size.
class PaintedIconEngine : public QIconEngine
{
public:
    PaintedIconEngine(Painter paint, const QColor &ink) : m_paint(paint), m_ink(ink) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                           side);
        painter->drawPixmap(square, scaledPixmap(square.size(), mode, state, scale));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QSize pixels = size * scale;
        if (pixels.isEmpty())
            return QPixmap();
        const QString key = QStringLiteral("%1x%2@%3:%4")
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(scale)
                                .arg(static_cast<int>(mode));
        if (const auto made = m_made.constFind(key); made != m_made.constEnd())
            return *made;
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixels.width() / 16.0, pixels.height() / 16.0);
        m_paint(painter, m_ink);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        // Disabled and selected looks as the style makes them from any picture.
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            if (const QStyle *style = QApplication::style()) {
                QStyleOption option;
                option.palette = QApplication::palette();
                pixmap = style->generatedIconPixmap(mode, pixmap, &option);
            }
        }
        m_made.insert(key, pixmap);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine *clone() const override { return new PaintedIconEngine(m_paint, m_ink); }
    QString key() const override { return QStringLiteral("corvane-painted"); }

private:
    Painter m_paint;
    QColor m_ink;
    QHash<QString, QPixmap> m_made;
};

QIcon drawn(Painter paint, const QColor &ink = QColor(0x30, 0x30, 0x30))
{
    return QIcon(new PaintedIconEngine(paint, ink));
}

// An access point: a box with an antenna and radio waves, in the given colours.
void accessPoint(QPainter &p, const QColor &ink, const QColor &body, const QColor &waves)
{
    p.setPen(QPen(ink, 0.8));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 10, 11, 4.5), 1.2, 1.2);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 10), QPointF(11, 4.5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(waves, 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(8.5, 2, 5, 5), 30 * 16, 120 * 16);
    p.drawArc(QRectF(6.5, 0, 9, 9), 35 * 16, 110 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7C, 0xFC, 0x00));
    p.drawEllipse(QPointF(5, 12.25), 0.9, 0.9);
}

void paintNormal(QPainter &p, const QColor &ink)
{
    accessPoint(p, ink, QColor(0x4A, 0x7F, 0xC1), QColor(0x1F, 0x5F, 0xAF));
}
void paintDownload(QPainter &p, const QColor &ink)
{
    accessPoint(p, ink, QColor(0xE0, 0x9A, 0x2B), QColor(0xB3, 0x6B, 0x00));
}
void paintInDown(QPainter &p, const QColor &ink)
{
    accessPoint(p, ink, QColor(0xC8, 0x4B, 0x3A), QColor(0x9A, 0x2A, 0x1C));
    p.setPen(QPen(Qt::white, 1.3));
    p.drawLine(QPointF(7, 11), QPointF(7, 13.5));
}
void paintLt(QPainter &p, const QColor &ink)
{
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 3), QPointF(5, 8));
    p.drawLine(QPointF(5, 8), QPointF(10, 13));
}
void paintOpen(QPainter &p, const QColor &)
{
    p.setPen(QPen(QColor(0x8A, 0x6A, 0x1E), 0.8));
    p.setBrush(QColor(0xF2, 0xC9, 0x4C));
    p.drawRect(QRectF(1.5, 4.5, 12, 9));
    p.setBrush(QColor(0xFA, 0xDF, 0x83));
    QPainterPath flap;
    flap.moveTo(3.5, 7.5);
    flap.lineTo(15, 7.5);
    flap.lineTo(13.5, 13.5);
    flap.lineTo(1.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
}
void paintSave(QPainter &p, const QColor &)
{
    p.setPen(QPen(QColor(0x20, 0x30, 0x60), 0.8));
    p.setBrush(QColor(0x3E, 0x5E, 0xA8));
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 1, 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 2, 7, 4.5));
    p.setBrush(QColor(0xD0, 0xD8, 0xE8));
    p.drawRect(QRectF(4, 9, 8, 5));
}
void paintDelete(QPainter &p, const QColor &)
{
    p.setPen(QPen(QColor(0xC0, 0x1C, 0x1C), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}
void paintSearch(QPainter &p, const QColor &ink)
{
    p.setPen(QPen(ink, 1.6));
    p.setBrush(QColor(0xCF, 0xE8, 0xFF));
    p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
}
// The menu bar's button for menus that do not fit: two chevrons, pointing right or
// down.
void paintExtension(QPainter &p, const QColor &ink)
{
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (qreal x : {4.0, 8.5}) {
        const QPointF chevron[3] = {QPointF(x, 4.5), QPointF(x + 3.5, 8), QPointF(x, 11.5)};
        p.drawPolyline(chevron, 3);
    }
}
void paintExtensionDown(QPainter &p, const QColor &ink)
{
    p.translate(16, 0);
    p.rotate(90);
    paintExtension(p, ink);
}
void paintWindow(QPainter &p, const QColor &)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x4E, 0x8C));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 5, 6, 6), 30 * 16, 120 * 16);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 35 * 16, 110 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 10.5), 1.4, 1.4);
}

} // namespace

namespace ImageLists {

QColor ink(const QPalette &palette, QPalette::ColorRole background)
{
    if (palette.color(background).lightness() >= 128)
        return QColor(0x30, 0x30, 0x30);
    return palette.color(background == QPalette::Base ? QPalette::Text : QPalette::ButtonText);
}

QColor separator(const QPalette &palette)
{
    // The design's light grey under a light window; on a dark one it would glare.
    if (palette.color(QPalette::Window).lightness() >= 128)
        return QColor(0xE0, 0xE0, 0xE0);
    return palette.color(QPalette::Mid);
}

QIcon toolbarImage(const QString &key, const QPalette &palette)
{
    const QColor outline = ink(palette, QPalette::Button);
    if (key == QLatin1String("open"))
        return drawn(paintOpen, outline);
    if (key == QLatin1String("save"))
        return drawn(paintSave, outline);
    if (key == QLatin1String("delete"))
        return drawn(paintDelete, outline);
    if (key == QLatin1String("search"))
        return drawn(paintSearch, outline);
    if (key == QLatin1String("lt"))
        return drawn(paintLt, outline);
    return QIcon();
}

QIcon stateIcon(const QString &key, const QPalette &palette)
{
    // Every list entry carries one: draw each picture once per outline colour, not once
    // per device. Kept for the whole run (never destroyed after the application object
    // is gone).
    static auto *icons = new QHash<QString, QIcon>;
    static const QHash<QString, Painter> painters{
        {QStringLiteral("Normal"), paintNormal},
        {QStringLiteral("Download"), paintDownload},
        {QStringLiteral("InDown"), paintInDown},
        {QStringLiteral("lt"), paintLt},
    };
    const Painter paint = painters.value(key);
    if (!paint)
        return QIcon();
    const QColor outline = ink(palette, QPalette::Base);
    const QString cacheKey = key + QLatin1Char('/') + outline.name();
    auto found = icons->constFind(cacheKey);
    if (found == icons->constEnd())
        found = icons->insert(cacheKey, drawn(paint, outline));
    return *found;
}

QIcon windowIcon()
{
    return drawn(paintWindow);
}

QIcon extensionIcon(Qt::Orientation orientation, const QPalette &palette)
{
    return drawn(orientation == Qt::Horizontal ? paintExtension : paintExtensionDown,
                 ink(palette, QPalette::Button));
}

} // namespace ImageLists
