/*
 * Converts between text and the values the simulator works with: IPv4 addresses as host-order
 * integers, MACs as six bytes. The parsers accept one strict form and return nullopt for anything
 * else, without trimming; the formatters write a form the parsers accept, so values survive a
 * round trip.
 */
#include "ipv4.h"

#include <QStringList>

std::optional<std::uint32_t> parseIpv4(const QString &text)
{
    // Empty parts are kept, so a doubled or trailing dot is caught by the count or the empty
    // check.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // Always decimal: "010" is 10, not octal 8. Three digits at most keep this far from
            // overflow.
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        // Parts 1, 2, 3, 4 give 0x01020304.
        address = (address << 8) | static_cast<std::uint32_t>(value);
    }
    return address;
}

QString ipv4Text(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

std::optional<MacAddress> parseMac(const QString &text)
{
    if (text.size() != 17)
        return std::nullopt;
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            // Pair i starts at i * 3, so its separator sits one before: index 2 for pair 1.
            const QChar sep = text.at(i * 3 - 1);
            if (sep != QLatin1Char('-') && sep != QLatin1Char(':'))
                return std::nullopt;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char16_t c = text.at(i * 3 + k).unicode();
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return std::nullopt;
            value = value * 16 + digit;
        }
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

QString macText(const MacAddress &mac)
{
    QString text;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(mac[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}
