#pragma once

#include "hostnet/hostadapters.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

// One device as every exchange addresses it: its MAC, the address it answered from and
// the adapter it answered on (interface and the adapter's own address). The search
// makes it from a reply; the window's list item and the companion's target resolution
// hand it on unchanged, and each exchange sends through `adapter`, whatever the host's
// routes say. The companion gives an address named without a search the adapter of
// the host's route to it; a value without an adapter is left to the routes (only
// tests' loopback uploads make one). One without a MAC was never seen answering.
// `roundTrip` is what the search measured from its request to this device's reply;
// unknown for an address named without a search.
struct DeviceTarget
{
    QByteArray mac; // six bytes, or empty
    QString ip;     // dotted decimal
    QString adapterIp;
    AdapterInterface adapter;
    std::optional<qint64> roundTrip{}; // nanoseconds

    bool hasMac() const { return mac.size() == 6; }
    bool hasAdapter() const { return !adapter.isEmpty(); }
    // 00-0A-FF-3C-41-9B, or empty without a MAC.
    QString macText() const;
    // The same device through the same adapter, however long its reply took.
    friend bool operator==(const DeviceTarget &a, const DeviceTarget &b)
    {
        return a.mac == b.mac && a.ip == b.ip && a.adapterIp == b.adapterIp && a.adapter == b.adapter;
    }
};

Q_DECLARE_METATYPE(DeviceTarget)
