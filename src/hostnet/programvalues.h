#pragma once

#include "hostadapters.h"

#include <QByteArray>
#include <QString>

// The program-wide values. The main window owns the one instance and hands it to
// every dialog it opens; each value has one writer.
struct ProgramValues
{
    HostAdapterTable HostAdapters; // written by the adapter enumeration
    qint16 AdapterCount = 0;
    QString SelectedDeviceIp;                           // written by the list's mouse events
    QByteArray SelectedDeviceMac = QByteArray(6, '\0'); // written by the Set IP command
    QString SelectedAdapterIp;                          // written by the search and by selection
    int SelectedAdapterIndex = 0;                       // written by the Set-IP dialog
    qint32 OsPlatformId = -1;                           // read once at start-up
    QString WindowsDirectory;                           // the system directory, read once at start-up

    // The adapter whose IpText is SelectedAdapterIp, or null.
    const HostAdapter *adapterForIp(const QString &ip) const;
};
