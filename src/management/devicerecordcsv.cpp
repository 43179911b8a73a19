/*
 * Renders device records as CSV bytes: document() puts header() before one row() per record, and
 * row() sends its texts through spreadsheetCell(), then field(), before line() joins them. Quoting
 * comes second so that it also covers what the formula guard added.
 */
#include "management/devicerecordcsv.h"

#include "management/spreadsheetcell.h"

namespace DeviceRecordCsv {

namespace {

bool needsQuotes(const QString &text)
{
    // front() and back() below need at least one character.
    if (text.isEmpty())
        return false;
    if (text.front().isSpace() || text.back().isSpace())
        return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The range below 0x20 takes in CR and LF; 0x7f to 0x9f are DEL and the C1 controls.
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
    // Doubling comes before the outer quotes are added: a"b becomes "a""b".
    quoted.replace('"', QByteArrayLiteral("\"\""));
    return '"' + quoted + '"';
}

QByteArray header()
{
    return QByteArrayLiteral("name,ip,essId,channel,wep,mac,adapter,adapterIp\r\n");
}

QByteArray row(const DeviceRecord &record)
{
    // Every text a device or the host chose, held from formulas.
    const auto text = [](const QString &t) { return field(spreadsheetCell(t)); };
    // The number and the flag skip field(), as neither can hold a character that needs quoting.
    return line({text(record.name), text(record.ip), text(record.essId), QByteArray::number(record.channel),
                 record.wep ? QByteArrayLiteral("true") : QByteArrayLiteral("false"), text(record.mac),
                 text(record.adapter), text(record.adapterIp)});
}

QByteArray document(const DeviceRecords &records)
{
    QByteArray out = header();
    for (const DeviceRecord &record : records)
        out += row(record);
    return out;
}

} // namespace DeviceRecordCsv
