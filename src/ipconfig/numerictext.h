#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How the address control reads numbers out of texts.

// The number at the start of `text`: leading blanks, an optional sign, digits, an
// optional fraction and an optional exponent; reading stops at the first other
// character. A text without a number has the value 0.
double numericValue(const QString &text);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4). Empty when the
// result does not fit in 32 bits.
std::optional<qint32> roundHalfEven32(double value);

// The four field texts for a dotted address text: each dot-separated part's numeric
// value, rounded half to even and held to 0..255; missing parts give "0", parts after
// the fourth are ignored. A part whose value does not fit in 32 bits stops the
// parse: `fields` then holds the parts before it and `failure` says why.
struct IpAddressParse
{
    QStringList fields;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
};
IpAddressParse parseIpAddressText(const QString &ip);
