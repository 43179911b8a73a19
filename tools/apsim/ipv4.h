#pragma once

#include "deviceprofile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// Address and MAC text conversions used by the device file, the log and the wire code.

// Exactly four dot-separated decimal numbers of 1 to 3 digits, each 0..255.
std::optional<std::uint32_t> parseIpv4(const QString &text);
QString ipv4Text(std::uint32_t address);

// Six two-digit hexadecimal pairs separated by "-" or ":".
std::optional<MacAddress> parseMac(const QString &text);
// 00-0A-FF-3C-41-9B
QString macText(const MacAddress &mac);
