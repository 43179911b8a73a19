#pragma once

#include <QString>

// The rule both Set-IP dialogs (and the companion) apply to a new device address.
// Refused: the empty text, "255.255.255.255", "0.0.0.0", a first part "0", a fourth
// part "0" or "255", compared as typed (a part "00" is not "0").
bool isAcceptableDeviceAddress(const QString &text);

// The warning for a refused address: the text followed by " is not a valid IP address".
QString invalidAddressMessage(const QString &text);

// A subnet mask of 0.0.0.0.
bool isZeroMask(const QString &text);
