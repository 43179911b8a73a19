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

// What one adapter enumeration writes: the table and how many of its entries are valid.
struct HostAdapterList
{
    HostAdapterTable HostAdapters;
    qint16 AdapterCount = 0;

    // The adapter whose IpText is ip, or null.
    const HostAdapter *adapterForIp(const QString &ip) const;
};

// Six bytes as pairs of uppercase hex digits joined by "-", e.g. 00-0A-FF-3C-41-9B.
QString macText(const QByteArray &mac);
