/*
 * Converts between twips and pixels at the primary screen's logical DPI and sizes widgets from the
 * results. Each conversion asks logicalDpi() again for its own axis, so nothing is cached. The two
 * sizing functions measure the children as they stand, so call them after placing those.
 */
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {

double logicalDpi(Qt::Orientation orientation)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no screen, or a DPI not above zero, 96 stands in; this also keeps the pixel-to-twip
    // functions from dividing by zero.
    if (!screen)
        return 96.0;
    const double dpi =
        orientation == Qt::Horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return dpi > 0 ? dpi : 96.0;
}

} // namespace

int twipsToPixelsX(double twips)
{
    return static_cast<int>(std::lround(twips * logicalDpi(Qt::Horizontal) / 1440.0));
}

int twipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips * logicalDpi(Qt::Vertical) / 1440.0));
}

double pixelsToTwipsX(int pixels)
{
    return pixels * 1440.0 / logicalDpi(Qt::Horizontal);
}

double pixelsToTwipsY(int pixels)
{
    return pixels * 1440.0 / logicalDpi(Qt::Vertical);
}

QRect twipsRect(double left, double top, double width, double height)
{
    // Each value is rounded alone, so edges can shift: at 96 dpi, left 22 and width 22 end at
    // pixel 1 + 1 = 2, while 44 twips make 3.
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

#include <QWidget>

void setDesignClientSize(QWidget *window, double outerWidthTwips, double outerHeightTwips)
{
    // A fixed single border and a caption take about 90 twips across and 405 down.
    int width = twipsToPixelsX(outerWidthTwips - 90);
    int height = twipsToPixelsY(outerHeightTwips - 405);
    const int margin = twipsToPixelsX(120);
    const auto children = window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QWidget *child : children) {
        if (child->isWindow())
            continue;
        width = qMax(width, child->geometry().right() + 1 + margin);
        height = qMax(height, child->geometry().bottom() + 1 + margin);
    }
    window->setFixedSize(width, height);
}

void growToFitChildren(QWidget *container, int marginPixels)
{
    // Hidden children do not count here, so show them first.
    const QRect content = container->childrenRect();
    const int width = qMax(container->width(), content.right() + 1 + marginPixels);
    const int height = qMax(container->height(), content.bottom() + 1 + marginPixels);
    container->resize(width, height);
}
