/*
 * Builds the CSV as bytes: each text is encoded and quoted on its own, and line() then adds the
 * commas and the line end. The names in header() and the values in row() are matched by position
 * alone, so a new column must go into the same place in both.
 */
#include "management/devicerecordcsv.h"

namespace DeviceRecordCsv {

namespace {

bool needsQuotes(const QString &text)
{
    // Empty text has to leave here, because front() and back() need at least one character.
    if (text.isEmpty())
        return false;
    if (text.front().isSpace() || text.back().isSpace())
        return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u < 0x20 || (u >= 0x7f && u < 0xa0))
            return true;
    }
    return false;
}

QByteArray line(const QList<QByteArray> &fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += fields[i];
    }
    out += "\r\n";
    return out;
}

} // namespace

QByteArray field(const QString &text)
{
    if (!needsQuotes(text))
        return text.toUtf8();
    QByteArray quoted = text.toUtf8();
    // Inner quotes are doubled before the outer ones are added, or those would be doubled too: a"b
    // becomes "a""b".
    quoted.replace('"', QByteArrayLiteral("\"\""));
    return '"' + quoted + '"';
}

QByteArray header()
{
    return QByteArrayLiteral("name,ip,essId,channel,wep,mac,adapter,adapterIp\r\n");
}

QByteArray row(const DeviceRecord &record)
{
    return line({field(record.name), field(record.ip), field(record.essId),
                 QByteArray::number(record.channel),
                 record.wep ? QByteArrayLiteral("true") : QByteArrayLiteral("false"), field(record.mac),
                 field(record.adapter), field(record.adapterIp)});
}

QByteArray document(const DeviceRecords &records)
{
    QByteArray out = header();
    for (const DeviceRecord &record : records)
        out += row(record);
    return out;
}

} // namespace DeviceRecordCsv
