#pragma once

#include <QString>
#include <QStringList>

class HostSystemQuery;
class ProcessStarter;

// The platform family: the system's answer unless the query fails or answers 0,
// then -1. On Linux the family is 2 whenever uname() answers.
qint32 ReadPlatformId(HostSystemQuery &system);

// The system directory up to its first NUL, at most 260 characters; empty when the
// query fails. On Linux it is the directory that holds the `ip` tool.
QString ReadWindowsDirectory(HostSystemQuery &system);

// Where the ARP tool lives on the family's classic layout: family 1 keeps it in the
// directory itself, every other family in its system32 folder.
QString ArpToolPath(qint32 platformId, const QString &windowsDirectory);

// The Linux command that deletes the neighbour (ARP) entry of one IPv4 address:
// `<system directory>/ip -4 neigh flush to <address>`. Empty program when the address
// is not a dotted IPv4 address, so that nothing else can reach the tool.
struct ArpFlushCommand
{
    QString program;
    QStringList arguments;
};
ArpFlushCommand LinuxArpFlushCommand(const QString &systemDirectory, const QString &address);

// The Windows command: the ARP tool below the Windows directory, `arp.exe -d <address>`.
// Every Windows that the program runs on is of the NT family, whose tool lives in
// system32. Empty program as above.
ArpFlushCommand WindowsArpFlushCommand(const QString &windowsDirectory, const QString &address);

// Starts the host's flush command (the Linux or the Windows one, as built) detached,
// hidden, and returns at once; every failure is silent. Deleting a neighbour entry
// needs CAP_NET_ADMIN on Linux and an elevated process on Windows: without it the tool
// fails and the cache stays.
void FlushArpEntry(ProcessStarter &processes, const QString &systemDirectory, const QString &address);
