#pragma once

#include "commandline.h"
#include "management/devicerecord.h"

#include <QList>
#include <QString>

struct ListedDevice;

namespace Apctl {

// A device's text made safe for one output line: backslash, tab, CR and LF as \\, \t,
// \r and \n, every other control character (C0, DEL, C1) as \xHH. Devices choose these
// bytes, so a name must not be able to start a line of its own or steer a terminal.
QString printableText(const QString &text);

// The six column texts of the utility's list, the adapter's name and its address,
// joined by tabs.
QString deviceLine(const ListedDevice &device);

// The same fields from a record (the list's words for WEP).
QString recordLine(const DeviceRecord &record);

// The column captions of deviceLine(), for a terminal.
QString deviceLineHeader();

// The typed record of a listed device, as JSON and CSV write it.
DeviceRecord deviceRecord(const ListedDevice &device);
DeviceRecords deviceRecords(const QList<ListedDevice> &devices);

// The record with its MAC written as `format` asks ("00:0a:ff:3c:41:9b" for Colon).
DeviceRecord withMacFormat(DeviceRecord record, MacFormat format);

} // namespace Apctl
