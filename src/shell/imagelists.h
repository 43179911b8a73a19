#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

// The program's pictures, drawn in code at the size a view asks for, when it asks: the
// toolbar images ("open", "save", "delete", "search", "lt"), the entry state icons
// ("Normal", "Download", "InDown", "lt"), the window icon, and the extension button of
// a menu bar or toolbar too narrow for its items. Outlines and separators follow the
// palette, so that a dark or high-contrast theme stays readable.
namespace ImageLists {

QIcon toolbarImage(const QString &key, const QPalette &palette);
QIcon stateIcon(const QString &key, const QPalette &palette);
QIcon windowIcon();
QIcon extensionIcon(Qt::Orientation orientation, const QPalette &palette);
// The outline colour on `background` of `palette`: the design's dark grey on a light
// background, the palette's text colour on a dark one.
QColor ink(const QPalette &palette, QPalette::ColorRole background);
// The colour of the line under the menu bar (`Line1`).
QColor separator(const QPalette &palette);

} // namespace ImageLists
