/*
 * Checks dotted IPv4 text by splitting it at the dots and reading each part digit by digit, so
 * signs, spaces and non-ASCII digits are refused.
 */
#include "ipv4text.h"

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
