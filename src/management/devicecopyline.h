#pragma once

#include <QString>
#include <QStringList>

// The text that Copy puts on the clipboard for one list entry: its six column texts
// and the address of the adapter it answered on, separated by tabs, so that it
// pastes into one spreadsheet row. A tab or line break inside a text (devices choose
// their names) becomes a space, so that the entry stays one row of seven cells, and a
// text that would be read as a formula gets a quote in front (spreadsheetcell.h).
QString deviceCopyLine(const QStringList &columnTexts, const QString &adapterIp);

// The line above several copied entries: the six column captions and "Adapter IP".
QString deviceCopyHeader();
