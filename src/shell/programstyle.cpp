/*
 * Answers requests for the two toolbar extension icons with drawn ones, coloured from the option's
 * palette or, without an option, from the application's; other icons come from the base style.
 */
#include "shell/programstyle.h"

#include "shell/imagelists.h"

#include <QApplication>
#include <QStyleOption>

QIcon ProgramStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        return ImageLists::extensionIcon(Qt::Horizontal, option ? option->palette : QApplication::palette());
    case SP_ToolBarVerticalExtensionButton:
        return ImageLists::extensionIcon(Qt::Vertical, option ? option->palette : QApplication::palette());
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}
