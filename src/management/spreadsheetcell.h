#pragma once

#include <QString>

// A text that a spreadsheet takes as it stands. Devices choose their names and
// ESS-IDs, and a cell that begins with "=", "+", "-" or "@" (or a tab or CR, which
// some spreadsheets skip before looking) would be read as a formula; such a text gets
// a single quote in front. Used by every export offered for a spreadsheet: the CSV of
// Save As and of corvane-apctl, and the Copy line. JSON and plain text keep the
// device's own words.
QString spreadsheetCell(const QString &text);
