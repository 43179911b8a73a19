#include "addresscheck.h"

#include "inetaddr.h"
#include "platform/ipv4text.h"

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

bool convertedPasses(const QString &text)
{
    const QByteArray bytes = inetAddr(text);
    const auto at = [&](int i) { return static_cast<quint8>(bytes.at(i)); };
    // All ones is also what the reading gives for a text it cannot read.
    const bool allOnes = bytes == QByteArray(4, '\xff');
    return !allOnes && at(0) != 0 && at(3) != 0 && at(3) != 255;
}

} // namespace

bool isAcceptableDeviceAddress(const QString &text)
{
    return textPasses(text) && convertedPasses(text);
}

QString invalidAddressMessage(const QString &text)
{
    return text + QStringLiteral(" is not a valid IP address");
}

bool isZeroMask(const QString &text)
{
    return text == QLatin1String("0.0.0.0") || inetAddr(text) == QByteArray(4, '\0');
}
