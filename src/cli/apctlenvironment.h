#pragma once

#include "downloadmode/downloadmodeprotocol.h"
#include "platform/clock.h"

class Console;
class QIODevice;
class HostNetworkQuery;
class HostSystemQuery;
class ProcessStarter;
class UdpEndpointFactory;

// What the commands reach the outside world through. main() wires the real sockets and
// host queries; tests wire fakes.
struct ApctlEnvironment
{
    UdpEndpointFactory &endpoints;
    HostNetworkQuery &network;
    HostSystemQuery &system;
    ProcessStarter &processes;
    Console &console;
    // Ports and the acknowledgement wait of the download-mode commands: the product's.
    DownloadModeLink downloadMode = DownloadModeLink();
    // What --from - reads; none when standard input cannot be read.
    QIODevice *standardInput = nullptr;
    // The waits for answers and the rhythm of discover --watch.
    Clock &clock = systemClock();
};
