#pragma once

#include "hostnet/hostadapters.h"
#include "management/devicetarget.h"
#include "management/selecteddevices.h"

#include <QByteArray>
#include <QString>

// The program-wide values. The main window owns the one instance and hands it to
// every dialog it opens; each value has one writer.
// HostAdapters and AdapterCount come from HostAdapterList, written by the adapter
// enumeration.
struct ProgramValues : HostAdapterList
{
    QString SelectedDeviceIp;                           // written by the list's mouse events
    QByteArray SelectedDeviceMac = QByteArray(6, '\0'); // written by the Set IP command
    QString SelectedAdapterIp;                          // written by the search and by selection
    AdapterInterface SelectedAdapterInterface;          // written together with SelectedAdapterIp
    int SelectedAdapterIndex = 0;                       // written by the Set-IP dialog
    qint32 OsPlatformId = -1;                           // read once at start-up
    QString WindowsDirectory;                           // the system directory, read once at start-up
    SelectedDevices Selection; // written with the Selected values when a command is given

    // The entry of SelectedAdapterInterface when it has SelectedAdapterIp, or -1.
    int indexOfSelectedAdapter() const;
    // That entry, else the first with SelectedAdapterIp, or null.
    const HostAdapter *selectedAdapter() const;
    // The device the window's commands address: the Selected values, which the main
    // window writes together from one list entry's device value.
    DeviceTarget selectedDevice() const;
};
