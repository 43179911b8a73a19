#pragma once

#include <QString>

// True for exactly four dot-separated decimal numbers of 1 to 3 digits, each 0..255.
// Checked before a device address is handed to an outside program.
bool isDottedIpv4(const QString &text);
