/*
 * Hands each record's members to a JsonWriter, which does the escaping, and frames the finished
 * objects as an array. addMembers() alone fixes the keys and their order, so object() and array()
 * both follow a change made there.
 */
#include "management/devicerecordjson.h"

#include "management/jsonwriter.h"

namespace DeviceRecordJson {

void addMembers(JsonWriter &writer, const DeviceRecord &record)
{
    writer.add(QStringLiteral("name"), record.name)
        .add(QStringLiteral("ip"), record.ip)
        .add(QStringLiteral("essId"), record.essId)
        .add(QStringLiteral("channel"), record.channel)
        .add(QStringLiteral("wep"), record.wep)
        .add(QStringLiteral("mac"), record.mac)
        .add(QStringLiteral("adapter"), record.adapter)
        .add(QStringLiteral("adapterIp"), record.adapterIp);
}

QByteArray object(const DeviceRecord &record)
{
    JsonWriter writer;
    addMembers(writer, record);
    return writer.object();
}

QByteArray array(const DeviceRecords &records)
{
    if (records.isEmpty())
        return QByteArrayLiteral("[]\n");
    QByteArray out = QByteArrayLiteral("[\n");
    for (qsizetype i = 0; i < records.size(); ++i) {
        out += "  ";
        out += object(records[i]);
        // JSON allows no comma after the last element: with two records, index 0 gets a comma and
        // index 1 only the line break.
        out += i + 1 < records.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

} // namespace DeviceRecordJson
