#include "hosthelpers.h"

#include "platform/hostnetworkquery.h"
#include "platform/ipv4text.h"
#include "platform/processstarter.h"

qint32 ReadPlatformId(HostSystemQuery &system)
{
    const auto family = system.platformFamily();
    // An unknown family and 0 both become -1, for which ArpToolPath picks the system32 path.
    if (!family || *family == 0)
        return -1;
    return *family;
}

QString ReadWindowsDirectory(HostSystemQuery &system)
{
    constexpr int BufferCharacters = 260;
    // The cut comes first, so a NUL beyond 260 characters plays no part.
    QString text = system.systemDirectory().left(BufferCharacters);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString ArpToolPath(qint32 platformId, const QString &windowsDirectory)
{
    if (platformId == 1)
        return windowsDirectory + QStringLiteral("\\arp.exe");
    return windowsDirectory + QStringLiteral("\\system32") + QStringLiteral("\\arp.exe");
}

ArpFlushCommand LinuxArpFlushCommand(const QString &systemDirectory, const QString &address)
{
    if (!isDottedIpv4(address) || systemDirectory.isEmpty())
        return {};
    return {systemDirectory + QStringLiteral("/ip"),
            {QStringLiteral("-4"), QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("to"),
             address}};
}

ArpFlushCommand WindowsArpFlushCommand(const QString &windowsDirectory, const QString &address)
{
    constexpr qint32 NtFamily = 2;
    if (!isDottedIpv4(address) || windowsDirectory.isEmpty())
        return {};
    return {ArpToolPath(NtFamily, windowsDirectory), {QStringLiteral("-d"), address}};
}

void FlushArpEntry(ProcessStarter &processes, const QString &systemDirectory, const QString &address)
{
#ifdef Q_OS_WIN
    const ArpFlushCommand command = WindowsArpFlushCommand(systemDirectory, address);
#else
    const ArpFlushCommand command = LinuxArpFlushCommand(systemDirectory, address);
#endif
    if (command.program.isEmpty())
        return;
    processes.startDetached(command.program, command.arguments);
}
