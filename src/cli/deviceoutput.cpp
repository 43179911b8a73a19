#include "deviceoutput.h"

#include "searchrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Apctl {

QString printableText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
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

QString deviceLine(const ListedDevice &device)
{
    const Management::DeviceEntryTexts &t = device.entry.texts;
    const QStringList fields{
        t.deviceName,       t.ipAddress,           t.essId, t.channel, t.wep, t.macAddress,
        device.adapterName, device.entry.adapterIp};
    QStringList printable;
    for (const QString &field : fields)
        printable.append(printableText(field));
    return printable.join(QLatin1Char('\t'));
}

QByteArray devicesJson(const QList<ListedDevice> &devices)
{
    QJsonArray array;
    for (const ListedDevice &device : devices) {
        const Management::DeviceEntryTexts &t = device.entry.texts;
        array.append(QJsonObject{{QStringLiteral("name"), t.deviceName},
                                 {QStringLiteral("ip"), t.ipAddress},
                                 {QStringLiteral("essId"), t.essId},
                                 {QStringLiteral("channel"), t.channel},
                                 {QStringLiteral("wep"), t.wep},
                                 {QStringLiteral("mac"), t.macAddress},
                                 {QStringLiteral("adapter"), device.adapterName},
                                 {QStringLiteral("adapterIp"), device.entry.adapterIp}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace Apctl
