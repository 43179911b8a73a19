/*
 * Parses both cells by the rule of their column and compares the results. A parser returns no
 * value for text it cannot read, and compareValues() turns that into the order: readable cells
 * first, then the rest as text.
 */
#include "management/devicelistorder.h"

#include "platform/ipv4text.h"

#include <QStringList>
#include <optional>

namespace DeviceListOrder {

namespace {

std::optional<quint32> addressValue(const QString &text)
{
    if (!isDottedIpv4(text))
        return std::nullopt;
    quint32 value = 0;
    for (const QString &part : text.split(QLatin1Char('.')))
        value = value * 256 + part.toUInt();
    return value;
}

std::optional<quint32> channelValue(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

// "00-0A-FF-3C-41-9B": six pairs of hex digits, first byte most significant.
std::optional<quint64> macValue(const QString &text)
{
    const QStringList pairs = text.split(QLatin1Char('-'));
    if (pairs.size() != 6)
        return std::nullopt;
    quint64 value = 0;
    for (const QString &pair : pairs) {
        bool ok = false;
        const uint byte = pair.toUInt(&ok, 16);
        // The length is tested as well because toUInt() also reads "A" or "00A", which are not
        // pairs.
        if (pair.size() != 2 || !ok)
            return std::nullopt;
        value = value * 256 + byte;
    }
    return value;
}

int compareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

template <typename Value>
int compareValues(const std::optional<Value> &a, const std::optional<Value> &b, const QString &aText,
                  const QString &bText)
{
    // The values are compared, not subtracted, since an unsigned difference would wrap instead of
    // going negative.
    if (a && b)
        return *a < *b ? -1 : (*b < *a ? 1 : 0);
    if (a)
        return -1;
    if (b)
        return 1;
    return compareText(aText, bText);
}

} // namespace

int compare(int column, const QString &a, const QString &b)
{
    switch (column) {
    case IpAddress:
        return compareValues(addressValue(a), addressValue(b), a, b);
    case Channel:
        return compareValues(channelValue(a), channelValue(b), a, b);
    case MacAddress:
        return compareValues(macValue(a), macValue(b), a, b);
    default:
        return compareText(a, b);
    }
}

} // namespace DeviceListOrder
