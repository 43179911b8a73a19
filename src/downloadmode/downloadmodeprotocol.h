#pragma once

#include "platform/ipv4text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class ProcessStarter;
struct ProgramValues;

// The protocol of devices in download (boot-loader) mode: message layouts, the
// recognition of received datagrams and the splitting of diagnostic text into list lines. Bytes in, bytes or
// typed values out; sockets and windows are the callers' business.

constexpr quint16 DownloadModeHostPort = 8001;
constexpr quint16 DownloadModeDevicePort = 8888;
constexpr double SetIpAckSeconds = 3.0;
// Only this much of a diagnostic datagram is ever read.
constexpr int DiagnosticReadBytes = 200;
constexpr int DownloadModeHeaderBytes = 11;

// Where the download-mode windows bind and send. The defaults are the product's; tests
// put loopback addresses, free ports and short limits in.
struct DownloadModeLink
{
    quint16 hostPort = DownloadModeHostPort;
    QString localIp; // empty: every local address
    quint16 devicePort = DownloadModeDevicePort;
    QString broadcastHost = limitedBroadcastAddress(); // where SetIpRequest goes
    double ackSeconds = SetIpAckSeconds;
};

// Our words for a host port that another window or program holds.
QString HostPortBusyMessage(quint16 port);

// "QuorixWire", 10 bytes, no terminator.
QByteArray DownloadModeTag();

enum class DownloadModeCode : quint8
{
    ReturnToNormalRequest = 0x80,
    SetIpRequest = 0x90,
    SetIpAck = 0x91,
    DiagnosticStart = 0xA0,
    DiagnosticFinish = 0xA1,
    DiagnosticText = 0xA2,
};

// The message code of a tagged datagram (at least 11 bytes, the tag byte for byte,
// letter case included); unset for anything else. Any code is returned: each window
// picks the ones it handles.
std::optional<quint8> RecognizeDownloadModeMessage(const QByteArray &datagram);

// The one message the download-mode Set-IP dialog acts on.
bool IsSetIpAck(const QByteArray &datagram);

// Tag, 0x90, the address text as entered, 0x00.
QByteArray SetIpRequest(const QString &addressText);
// "3", the ESS-ID text, 0x00; no tag.
QByteArray DiagnosticRequest(const QString &essId);
// Tag and 0x80, 11 bytes.
QByteArray ReturnToNormalRequest();

// The return-to-normal command: flushes the ARP entry of SelectedDeviceIp and lays
// out the request in the returned 11-byte ReturnToNormalBuffer. Transmits nothing.
QByteArray ReturnToNormal(ProgramValues &values, ProcessStarter &processes);

// The lines a DiagnosticText datagram adds to the diagnostic list, in order, closed by
// an empty line. Only the first 200 bytes are read, one character per byte; CR, LF
// and TAB separate lines and a run of separators gives no empty line. The first line
// is what follows the 11-byte header, shown even when empty. Characters after the
// last separator are shown as a last line when there are any (a device that does not
// end its last line loses nothing). A line ends at a NUL, as in a native list box.
// There is no limit on the number of lines.
QStringList DiagnosticTextLines(const QByteArray &datagram);

// What one datagram does to the diagnostic list.
struct DiagnosticListUpdate
{
    bool clearFirst = false;
    QStringList lines;
};
// Unset when the datagram is not a DiagnosticStart, DiagnosticFinish or
// DiagnosticText message.
std::optional<DiagnosticListUpdate> DiagnosticUpdateFor(const QByteArray &datagram);
