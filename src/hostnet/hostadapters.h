#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// One usable host adapter as the search and the Set-IP dialog use it. The three
// address texts are the values only (no filler); `InterfaceName` ties an endpoint to
// the adapter on Linux.
struct HostAdapter
{
    QString IpText;
    QString MaskText;
    QString GatewayText;
    QByteArray MacAddress = QByteArray(6, '\0');
    QString MacText;
    QString InterfaceName;
};

constexpr int MaxHostAdapters = 11;
using HostAdapterTable = std::array<HostAdapter, MaxHostAdapters>;

// Six bytes as pairs of uppercase hex digits joined by "-", e.g. 00-0A-FF-3C-41-9B.
QString macText(const QByteArray &mac);
