#pragma once

#include <QList>
#include <QString>

namespace Management {
struct DeviceEntryTexts;
}

// One listed device as typed values: the six columns of the device list (the channel a
// number, WEP a flag) and the adapter through which the device answered. The same record
// is printed by corvane-apctl and saved by the window's export.
struct DeviceRecord
{
    QString name;
    QString ip;
    QString essId;
    int channel = 0;
    bool wep = false;
    QString mac;
    // The adapter's interface name ("eth0") and address.
    QString adapter;
    QString adapterIp;

    // From the texts the list shows for an entry ("11", "Enabled").
    static DeviceRecord fromEntry(const Management::DeviceEntryTexts &texts, const QString &adapterName,
                                  const QString &adapterIp);

    friend bool operator==(const DeviceRecord &, const DeviceRecord &) = default;
};

using DeviceRecords = QList<DeviceRecord>;
