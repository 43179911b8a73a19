/*
 * Builds short texts for the list's surroundings; the tool tip reuses adapter(), while
 * searchedAdapters() joins texts that are already in that form.
 */
#include "management/devicelisttexts.h"

namespace DeviceListTexts {

QString count(int devices)
{
    return devices == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(devices);
}

QString adapter(const QString &name, const QString &ip)
{
    // One arg() call fills both places, so a "%2" in the name stays as it is.
    return name.isEmpty() ? ip : QStringLiteral("%1 (%2)").arg(name, ip);
}

QString searchedAdapters(const QStringList &adapters)
{
    return QStringLiteral("Searched: ") + adapters.join(QStringLiteral(", "));
}

QString entryToolTip(const QString &adapterName, const QString &adapterIp)
{
    return QStringLiteral("Answered through ") + adapter(adapterName, adapterIp);
}

} // namespace DeviceListTexts
