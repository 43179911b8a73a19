#include "downloadmodeprotocol.h"

#include "hostnet/hosthelpers.h"
#include "management/programvalues.h"

namespace {

QByteArray header(DownloadModeCode code)
{
    return DownloadModeTag() + QByteArray(1, static_cast<char>(code));
}

bool isSeparator(char c)
{
    return c == '\r' || c == '\n' || c == '\t';
}

QString displayLine(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

QString HostPortBusyMessage(quint16 port)
{
    return QStringLiteral("Host port %1 is in use by another window or program, so download-mode devices "
                          "cannot be reached now. Close the other download-mode window and try again.")
        .arg(port);
}

QByteArray DownloadModeTag()
{
    return QByteArrayLiteral("QuorixWire");
}

std::optional<quint8> RecognizeDownloadModeMessage(const QByteArray &datagram)
{
    // Guarantees that the code byte at index 10 exists; a bare 10-byte tag is refused.
    if (datagram.size() < DownloadModeHeaderBytes)
        return std::nullopt;
    if (!datagram.startsWith(DownloadModeTag()))
        return std::nullopt;
    return static_cast<quint8>(datagram.at(DownloadModeHeaderBytes - 1));
}

bool IsSetIpAck(const QByteArray &datagram)
{
    // An unset optional never equals a value, so a short or untagged datagram gives false.
    return RecognizeDownloadModeMessage(datagram) == static_cast<quint8>(DownloadModeCode::SetIpAck);
}

QByteArray SetIpRequest(const QString &addressText)
{
    return header(DownloadModeCode::SetIpRequest) + addressText.toLatin1() + QByteArray(1, '\0');
}

QByteArray DiagnosticRequest(const QString &essId)
{
    return QByteArrayLiteral("3") + essId.toLatin1() + QByteArray(1, '\0');
}

QByteArray ReturnToNormalRequest()
{
    return header(DownloadModeCode::ReturnToNormalRequest);
}

QByteArray ReturnToNormal(ProgramValues &values, ProcessStarter &processes)
{
    // Flushed before the caller gets the bytes, and so before it can send them.
    FlushArpEntry(processes, values.WindowsDirectory, values.SelectedDeviceIp);
    return ReturnToNormalRequest();
}

QStringList DiagnosticTextLines(const QByteArray &datagram)
{
    const QByteArray scanned = datagram.left(DiagnosticReadBytes);
    // The scan starts at the tag, so the first line carries the header until it is cut.
    QList<QByteArray> stored;
    // After the header, "RAM\r\nROM" splits like this: CR stores the first piece, LF finds nothing
    // collected and stores nothing, and the end of the data stores "ROM". The list gets "RAM",
    // "ROM" and the closing empty line.
    QByteArray current;
    for (const char c : scanned) {
        if (!isSeparator(c)) {
            current.append(c);
        } else if (!current.isEmpty()) {
            stored.append(current);
            current.clear();
        }
    }
    const bool hasRest = !current.isEmpty();
    if (hasRest)
        stored.append(current);
    // Neither the tag nor the code 0xA2 is a separator, so for a DiagnosticText datagram the first
    // piece holds the whole header.
    if (!stored.isEmpty())
        stored.first().remove(0, DownloadModeHeaderBytes);

    QStringList lines;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QString line = displayLine(stored[i]);
        // A separated line shows even when empty; the unterminated rest only with text.
        if (hasRest && i == stored.size() - 1 && line.isEmpty())
            continue;
        lines.append(line);
    }
    lines.append(QString());
    return lines;
}

std::optional<DiagnosticListUpdate> DiagnosticUpdateFor(const QByteArray &datagram)
{
    const auto code = RecognizeDownloadModeMessage(datagram);
    if (!code)
        return std::nullopt;
    switch (static_cast<DownloadModeCode>(*code)) {
    case DownloadModeCode::DiagnosticStart:
        return DiagnosticListUpdate{true, {QStringLiteral("Start Testing"), QString()}};
    case DownloadModeCode::DiagnosticFinish:
        return DiagnosticListUpdate{false, {QStringLiteral("Diagnostic Finish")}};
    case DownloadModeCode::DiagnosticText:
        return DiagnosticListUpdate{false, DiagnosticTextLines(datagram)};
    // Other tagged messages, SetIpAck among them, leave the list alone.
    default:
        return std::nullopt;
    }
}
