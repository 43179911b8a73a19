/*
 * Finds the selected adapter by interface and address together; only the pointer lookup falls back
 * to the address alone.
 */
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
