#pragma once

#include "management/devicerecord.h"

#include <QByteArray>

class JsonWriter;

// Device records as JSON. Keys, in this order: "name", "ip", "essId", "channel" (a
// number), "wep" (true or false), "mac", "adapter", "adapterIp"; every other value is a
// string. A list is always an array, one object a line, however many devices it holds
// ("[]" for none).
namespace DeviceRecordJson {

// The record's members added to `writer`, so that an event line can put its own first.
void addMembers(JsonWriter &writer, const DeviceRecord &record);
// One object on one line, without a line end.
QByteArray object(const DeviceRecord &record);
// The array, ending with a line end.
QByteArray array(const DeviceRecords &records);

} // namespace DeviceRecordJson
