#include "management/programvalues.h"

int ProgramValues::indexOfSelectedAdapter() const
{
    const int index = indexOfInterface(SelectedAdapterInterface);
    // The sign is tested first, since -1 cast to size_t would be a huge index.
    if (index < 0 || HostAdapters[static_cast<size_t>(index)].IpText != SelectedAdapterIp)
        return -1;
    return index;
}

const HostAdapter *ProgramValues::selectedAdapter() const
{
    const int index = indexOfSelectedAdapter();
    return index >= 0 ? &HostAdapters[static_cast<size_t>(index)] : adapterForIp(SelectedAdapterIp);
}

DeviceTarget ProgramValues::selectedDevice() const
{
    DeviceTarget device;
    if (SelectedDeviceMac.size() == 6 && SelectedDeviceMac != QByteArray(6, '\0'))
        device.mac = SelectedDeviceMac;
    device.ip = SelectedDeviceIp;
    device.adapterIp = SelectedAdapterIp;
    // An interface that no adapter of this enumeration has names none; the adapter is
    // then chosen by its address alone, where the caller's rule says.
    if (const int index = indexOfSelectedAdapter(); index >= 0)
        device.adapter = SelectedAdapterInterface;
    else if (const HostAdapter *adapter = adapterForIp(SelectedAdapterIp);
             adapter && SelectedAdapterInterface.isEmpty())
        device.adapter = adapter->kernelInterface();
    return device;
}
