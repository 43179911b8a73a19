#pragma once

#include <QRect>

// Design sizes are twips (1/1440 inch); widgets take pixels at the screen's logical
// DPI (96 dpi: 15 twips to a pixel).
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);
double pixelsToTwipsX(int pixels);
double pixelsToTwipsY(int pixels);
QRect twipsRect(double left, double top, double width, double height);

class QWidget;
// Gives a window the client size of a design whose outer size (title bar and border
// included) is given in twips, grown where needed so that every child placed so far
// stays fully visible with a small margin.
void setDesignClientSize(QWidget *window, double outerWidthTwips, double outerHeightTwips);

// Widens and heightens a container (a frame) so that children that grew beyond
// their design size (a control laid out from its font) stay fully visible.
void growToFitChildren(QWidget *container, int marginPixels);
