#include "addresscheck.h"

#include "ipv4text.h"

#include <QStringList>

namespace {

bool textPasses(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // A text without four parts cannot come from the address control; it is refused
    // rather than sent.
    return !text.isEmpty() && text != limitedBroadcastAddress() && text != QLatin1String("0.0.0.0") &&
           parts.size() == 4 && parts[0] != QLatin1String("0") && parts[3] != QLatin1String("0") &&
           parts[3] != QLatin1String("255");
}

} // namespace

bool isAcceptableDeviceAddress(const QString &text)
{
    return textPasses(text);
}

QString invalidAddressMessage(const QString &text)
{
    return text + QStringLiteral(" is not a valid IP address");
}

bool isZeroMask(const QString &text)
{
    return text == QLatin1String("0.0.0.0");
}
