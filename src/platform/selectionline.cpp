#include "platform/selectionline.h"

#include "platform/twips.h"

#include <QLabel>

QLabel *addSelectionLine(QWidget &dialog, const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    auto *line = new QLabel(&dialog);
    line->setObjectName(QStringLiteral("DeviceLine"));
    // The text holds what a device chose to call itself: never markup.
    line->setTextFormat(Qt::PlainText);
    line->setForegroundRole(QPalette::PlaceholderText);
    const int left = twipsToPixelsX(240);
    const int width = dialog.width() - 2 * left;
    // A long name wraps onto a second line rather than being cut.
    line->setWordWrap(true);
    line->setText(text);
    const int height = line->heightForWidth(width);
    const int top = dialog.height();
    line->setGeometry(left, top, width, height);
    dialog.setFixedSize(dialog.width(), top + height + twipsToPixelsY(120));
    return line;
}
