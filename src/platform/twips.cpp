#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {

double logicalDpi(Qt::Orientation orientation)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96.0;
    const double dpi = orientation == Qt::Horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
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
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}
