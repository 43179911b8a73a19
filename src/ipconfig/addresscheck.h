#pragma once

#include <QString>

// The rule both Set-IP dialogs (and the companion) apply to a new device address.
// Refused: the empty text, "255.255.255.255", "0.0.0.0", a first part "0", a fourth
// part "0" or "255", compared as typed; and the same checks on the address the
// inet_addr reading makes of the text, so that "000.000.000.001" (0.0.0.1) and
// "10.99.0.09" (unreadable, read as all ones) are refused as well.
bool isAcceptableDeviceAddress(const QString &text);

// The warning for a refused address: the text followed by " is not a valid IP address".
QString invalidAddressMessage(const QString &text);

// A subnet mask that is, or reads as, 0.0.0.0.
bool isZeroMask(const QString &text);
