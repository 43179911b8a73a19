#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

// The program's pictures, drawn in code so that they scale: the toolbar images
// ("open", "save", "delete", "search", "lt"), the entry state icons ("Normal",
// "Download", "InDown", "lt") and the window icon. Outlines and separators follow the
// palette, so that a dark or high-contrast theme stays readable.
namespace ImageLists {

QIcon toolbarImage(const QString &key, const QPalette &palette);
QIcon stateIcon(const QString &key, const QPalette &palette);
QIcon windowIcon();
// The outline colour on `background` of `palette`: the design's dark grey on a light
// background, the palette's text colour on a dark one.
QColor ink(const QPalette &palette, QPalette::ColorRole background);
// The colour of the line under the menu bar (`Line1`).
QColor separator(const QPalette &palette);

} // namespace ImageLists
