#pragma once

#include <QByteArray>
#include <QString>

// The classic inet_addr reading of an address text: one to four parts separated by
// dots, each a C number (0x.. hexadecimal, a leading 0 octal, else decimal); the last
// part fills the remaining bytes (a.b.c.d, a.b.c with a 16-bit c, a.b with a 24-bit
// b, a alone as 32 bits). A text it cannot read gives 255.255.255.255. The result is
// the four address bytes in network order, first dotted number first.
QByteArray inetAddr(const QString &text);
