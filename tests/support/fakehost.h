#pragma once

#include "fakeclock.h"
#include "fakeendpoint.h"
#include "platform/hostnetworkquery.h"
#include "platform/platform.h"
#include "platform/processstarter.h"
#include "platform/urlopener.h"
#include "recordingprompts.h"

#include <QHash>
#include <QList>
#include <QStringList>

class FakeHostNetwork : public HostNetworkQuery
{
public:
    AdapterInfoResult adaptersInfo() override { return info; }
    std::optional<QList<InterfaceRow>> interfaceTable() override { return interfaces; }
    std::optional<QList<IpAddressRow>> ipAddressTable() override { return addresses; }
    std::optional<QString> routeSource(const QString &ip) override
    {
        return routes.contains(ip) ? std::optional<QString>(routes.value(ip)) : std::nullopt;
    }
    std::optional<int> interfaceMtu(const QString &interfaceName) override
    {
        return mtus.contains(interfaceName) ? std::optional<int>(mtus.value(interfaceName)) : std::nullopt;
    }

    // An Ethernet record with the given address; MAC 02-00-00-00-00-<n>.
    static AdapterRecord ethernet(const QString &ip, int n, const QString &ifname = QString());

    AdapterInfoResult info;
    std::optional<QList<InterfaceRow>> interfaces;
    std::optional<QList<IpAddressRow>> addresses;
    // The source address of the host's route to each address; none for the others.
    QHash<QString, QString> routes;
    // The MTU of each named adapter; none for the others.
    QHash<QString, int> mtus;
};

// The system directory that the fakes report, and the ARP flush that the build starts
// below it for one address, program first: ip(8) on Linux, arp.exe on Windows.
#ifdef Q_OS_WIN
inline const QString FakeSystemDirectory = QStringLiteral("C:\\windows");
inline QStringList expectedArpFlush(const QString &address)
{
    return {QStringLiteral("C:\\windows\\system32\\arp.exe"), QStringLiteral("-d"), address};
}
#else
inline const QString FakeSystemDirectory = QStringLiteral("/usr/sbin");
inline QStringList expectedArpFlush(const QString &address)
{
    return {QStringLiteral("/usr/sbin/ip"), QStringLiteral("-4"), QStringLiteral("neigh"),
            QStringLiteral("flush"),        QStringLiteral("to"), address};
}
#endif

class FakeHostSystem : public HostSystemQuery
{
public:
    std::optional<qint32> platformFamily() override { return family; }
    QString systemDirectory() override { return directory; }
    std::optional<qint32> family = 2;
    QString directory = FakeSystemDirectory;
};

class FakeProcessStarter : public ProcessStarter
{
public:
    struct Start
    {
        QString program;
        QStringList arguments;
    };
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        starts.append({program, arguments});
        return result;
    }
    QList<Start> starts;
    // What startDetached returns; the start is logged even when this is false.
    bool result = true;
};

class FakeUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QString &url) override
    {
        urls.append(url);
        return true;
    }
    QStringList urls;
};

// Every seam faked, bundled as a Platform.
struct FakePlatform
{
    RecordingPrompts prompts;
    FakeEndpointFactory endpoints;
    FakeProcessStarter processes;
    FakeUrlOpener urls;
    FakeHostNetwork network;
    FakeHostSystem system;
    FakeClock clock;
    int endProgramCalls = 0;

    Platform platform()
    {
        return Platform{prompts, endpoints, processes, urls, network, system, [this] { ++endProgramCalls; },
                        {},      clock};
    }
};
