#include "deviceoutput.h"

#include "searchrun.h"

namespace Apctl {

QString printableText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is escaped too, so a name holding the two characters \t prints as \\t and
        // stays distinct from a real tab, which prints as \t. An escape character (0x1b) reaches
        // the range test below and becomes \x1b; the range ends below 0xa0, so two hex digits
        // suffice.
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            result += QStringLiteral("\\x%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

QString recordLine(const DeviceRecord &r)
{
    const QStringList fields{r.name,
                             r.ip,
                             r.essId,
                             QString::number(r.channel),
                             r.wep ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                             r.mac,
                             r.adapter,
                             r.adapterIp};
    QStringList printable;
    // Escaping comes before the join, so the seven joining tabs are the only ones and a line
    // splits into exactly eight fields.
    for (const QString &field : fields)
        printable.append(printableText(field));
    return printable.join(QLatin1Char('\t'));
}

QString deviceLine(const ListedDevice &device)
{
    // The record's words are the list's: the channel in decimal, WEP "Enabled"/"Disabled".
    return recordLine(deviceRecord(device));
}

QString deviceLineHeader()
{
    // Same order as the fields in recordLine(); change both together.
    return QStringLiteral(
        "Wireless Device\tIP Address\tESS-ID\tChannel No\tWEP\tMac Address\tAdapter\tAdapter IP");
}

DeviceRecord deviceRecord(const ListedDevice &device)
{
    return DeviceRecord::fromEntry(device.entry.texts, device.adapterName, device.entry.adapterIp);
}

DeviceRecords deviceRecords(const QList<ListedDevice> &devices)
{
    DeviceRecords records;
    records.reserve(devices.size());
    for (const ListedDevice &device : devices)
        records.append(deviceRecord(device));
    return records;
}

DeviceRecord withMacFormat(DeviceRecord record, MacFormat format)
{
    if (format == MacFormat::Colon)
        record.mac = record.mac.toLower().replace(QLatin1Char('-'), QLatin1Char(':'));
    return record;
}

} // namespace Apctl
