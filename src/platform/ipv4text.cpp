#include "platform/ipv4text.h"

#include <QStringList>

bool isDottedIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // Three digits at most keep value within 999, so it cannot overflow. Leading zeros pass:
        // 010 counts as 10.
        if (part.isEmpty() || part.size() > 3)
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

QString ipv4Text(quint32 hostOrder)
{
    // Written digit by digit: a search formats one address per reply.
    char16_t text[15];
    int length = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (hostOrder >> shift) & 0xFF;
        if (part >= 100)
            text[length++] = static_cast<char16_t>(u'0' + part / 100);
        if (part >= 10)
            text[length++] = static_cast<char16_t>(u'0' + part / 10 % 10);
        text[length++] = static_cast<char16_t>(u'0' + part % 10);
        if (shift > 0)
            text[length++] = u'.';
    }
    return QString(reinterpret_cast<const QChar *>(text), length);
}

std::optional<quint32> ipv4FromText(const QString &text)
{
    if (!isDottedIpv4(text))
        return std::nullopt;
    quint32 address = 0;
    for (const QString &part : text.split(QLatin1Char('.')))
        address = address << 8 | part.toUInt();
    if (ipv4Text(address) != text)
        return std::nullopt;
    return address;
}
