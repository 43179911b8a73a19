#pragma once

#include <QIcon>
#include <QString>

// The program's pictures, drawn in code so that they scale: the toolbar images
// ("open", "save", "delete", "search", "lt"), the entry state icons ("Normal",
// "Download", "InDown", "lt") and the window icon.
namespace ImageLists {

QIcon toolbarImage(const QString &key);
QIcon stateIcon(const QString &key);
QIcon windowIcon();

} // namespace ImageLists
