#include "management/devicerecord.h"

#include "management/managementpackets.h"

DeviceRecord DeviceRecord::fromEntry(const Management::DeviceEntryTexts &texts, const QString &adapterName,
                                     const QString &adapterIp)
{
    DeviceRecord record;
    record.name = texts.deviceName;
    record.ip = texts.ipAddress;
    record.essId = texts.essId;
    // The list shows the channel byte in decimal and WEP as the words of its column.
    record.channel = texts.channel.toInt();
    record.wep = texts.wep == QLatin1String("Enabled");
    record.mac = texts.macAddress;
    record.adapter = adapterName;
    record.adapterIp = adapterIp;
    return record;
}
