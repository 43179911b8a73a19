/*
 * Joins one entry's texts into a tab-separated line, working on a copy of the caller's list.
 */
#include "management/devicecopyline.h"

#include "management/spreadsheetcell.h"

QString deviceCopyLine(const QStringList &columnTexts, const QString &adapterIp)
{
    QStringList cells = columnTexts;
    cells.append(adapterIp);
    for (QString &cell : cells) {
        // Runs before the replacement below, so it sees the cell's tabs and line breaks.
        cell = spreadsheetCell(cell);
        for (QChar &c : cell)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
    }
    return cells.join(QLatin1Char('\t'));
}

QString deviceCopyHeader()
{
    return QStringLiteral("Wireless Device\tIP Address\tESS-ID\tChannel No\tWEP\tMac Address\tAdapter IP");
}
