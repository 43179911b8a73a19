#pragma once

#include "management/devicerecord.h"

#include <QByteArray>

// Device records as CSV (RFC 4180): UTF-8, lines ended by CR LF, a header line with the
// JSON keys (name,ip,essId,channel,wep,mac,adapter,adapterIp), the channel in decimal
// and WEP as true or false. A field is quoted when it holds a comma, a quote (doubled),
// a line break, any other control character, or space at either end. A text of a row
// that a spreadsheet would take for a formula gets a quote in front (spreadsheetcell.h).
namespace DeviceRecordCsv {

QByteArray header();
QByteArray row(const DeviceRecord &record);
// The header and every row.
QByteArray document(const DeviceRecords &records);
// One field, quoted where needed; the text itself is not changed.
QByteArray field(const QString &text);

} // namespace DeviceRecordCsv
