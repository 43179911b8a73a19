#include "wireformat.h"

namespace Wire {

namespace {

constexpr std::uint8_t Magic[4] = {0x87, 0x65, 0x43, 0x21};
// Ten bytes long, so the code byte sits at offset 10 and the download header is 11 bytes.
const QByteArray Tag = QByteArrayLiteral("QuorixWire");

// Operations, first and second byte.
constexpr std::uint8_t OpDiscovery[2] = {0x10, 0x00};
constexpr std::uint8_t OpStaticIp[2] = {0x20, 0x10};
constexpr std::uint8_t OpDhcp[2] = {0x20, 0x11};
constexpr std::uint8_t OpFollowUp[2] = {0xA0, 0x99};
// Replies: the host ignores these operations, so they only need to be recognisable in logs.
constexpr std::uint8_t OpDiscoveryReply[2] = {0x10, 0x01};
// Only the first byte is fixed; the second repeats that of the request being answered.
constexpr std::uint8_t OpIpConfigReplyFirst = 0x21;

constexpr std::uint8_t CodeReturnToNormal = 0x80;
constexpr std::uint8_t CodeSetIpRequest = 0x90;
constexpr std::uint8_t CodeSetIpAck = 0x91;
constexpr std::uint8_t CodeDiagnosticStart = 0xA0;
constexpr std::uint8_t CodeDiagnosticFinish = 0xA1;
constexpr std::uint8_t CodeDiagnosticText = 0xA2;

// Reading past the end gives 0, which lets decodeManagement() fetch every field before it has
// judged the length. The cast matters because char may be signed: 0x87 would otherwise compare as
// a negative number.
std::uint8_t at(const QByteArray &bytes, int offset)
{
    return offset < bytes.size() ? static_cast<std::uint8_t>(bytes.at(offset)) : 0;
}

void put(QByteArray &bytes, int offset, std::uint8_t value)
{
    bytes[offset] = static_cast<char>(value);
}

void put16(QByteArray &bytes, int offset, std::uint16_t value)
{
    // High byte first, so 0x1234 is stored as 12 34.
    put(bytes, offset, static_cast<std::uint8_t>(value >> 8));
    put(bytes, offset + 1, static_cast<std::uint8_t>(value));
}

void putMac(QByteArray &bytes, int offset, const MacAddress &mac)
{
    for (int i = 0; i < 6; ++i)
        put(bytes, offset + i, mac[static_cast<std::size_t>(i)]);
}

// A fixed text field: the text, then NUL bytes up to `width`.
void putText(QByteArray &bytes, int offset, int width, const QByteArray &text)
{
    // Longer text is cut to the width and then has no terminating NUL. The padding is not written
    // here: it is there because header() filled the buffer with zeros.
    const int n = std::min<int>(width, static_cast<int>(text.size()));
    for (int i = 0; i < n; ++i)
        bytes[offset + i] = text.at(i);
}

std::uint32_t read32(const QByteArray &bytes, int offset)
{
    // The first byte ends up highest: 01 02 03 04 gives 0x01020304, the host-order form used for
    // addresses elsewhere.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | at(bytes, offset + i);
    return v;
}

MacAddress readMac(const QByteArray &bytes, int offset)
{
    MacAddress mac{};
    for (int i = 0; i < 6; ++i)
        mac[static_cast<std::size_t>(i)] = at(bytes, offset + i);
    return mac;
}

bool hasOperation(const QByteArray &bytes, const std::uint8_t (&op)[2])
{
    return at(bytes, 4) == op[0] && at(bytes, 5) == op[1];
}

// `size` is the length of the whole datagram and must be at least 8, the part filled in here.
// Everything after that stays zero until the caller writes it.
QByteArray header(const std::uint8_t (&op)[2], std::uint16_t sequence, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < 4; ++i)
        put(bytes, i, Magic[i]);
    put(bytes, 4, op[0]);
    put(bytes, 5, op[1]);
    put16(bytes, 6, sequence);
    return bytes;
}

QByteArray tagged(std::uint8_t code)
{
    // The copy shares its data with Tag until append() detaches it, so the constant stays
    // unchanged.
    QByteArray bytes = Tag;
    bytes.append(static_cast<char>(code));
    return bytes;
}

} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Unknown:
        return QStringLiteral("Unknown");
    case Kind::DiscoveryRequest:
        return QStringLiteral("DiscoveryRequest");
    case Kind::DiscoveryReply:
        return QStringLiteral("DiscoveryReply");
    case Kind::StaticIpRequest:
        return QStringLiteral("StaticIpRequest");
    case Kind::EnableDhcpRequest:
        return QStringLiteral("EnableDhcpRequest");
    case Kind::IpConfigReply:
        return QStringLiteral("IpConfigReply");
    case Kind::IpConfigFollowUp:
        return QStringLiteral("IpConfigFollowUp");
    case Kind::ManagementOther:
        return QStringLiteral("ManagementOther");
    case Kind::ReturnToNormalRequest:
        return QStringLiteral("ReturnToNormalRequest");
    case Kind::SetIpRequest:
        return QStringLiteral("SetIpRequest");
    case Kind::SetIpAck:
        return QStringLiteral("SetIpAck");
    case Kind::DiagnosticStart:
        return QStringLiteral("DiagnosticStart");
    case Kind::DiagnosticFinish:
        return QStringLiteral("DiagnosticFinish");
    case Kind::DiagnosticText:
        return QStringLiteral("DiagnosticText");
    case Kind::DiagnosticRequest:
        return QStringLiteral("DiagnosticRequest");
    case Kind::DownloadOther:
        return QStringLiteral("DownloadOther");
    case Kind::TftpWriteRequest:
        return QStringLiteral("TftpWriteRequest");
    case Kind::TftpReadRequest:
        return QStringLiteral("TftpReadRequest");
    case Kind::TftpAck:
        return QStringLiteral("TftpAck");
    case Kind::TftpOptionAck:
        return QStringLiteral("TftpOptionAck");
    case Kind::TftpError:
        return QStringLiteral("TftpError");
    case Kind::TftpOther:
        return QStringLiteral("TftpOther");
    }
    return QStringLiteral("Unknown");
}

ManagementMessage decodeManagement(const QByteArray &datagram)
{
    ManagementMessage m;
    const int size = static_cast<int>(datagram.size());
    // Too short for magic, operation and sequence together. Both early returns leave the kind at
    // Unknown and the other fields unread.
    if (size < 8) {
        m.note = QStringLiteral("shorter than the 8-byte header");
        return m;
    }
    for (int i = 0; i < 4; ++i) {
        if (at(datagram, i) != Magic[i]) {
            m.note = QStringLiteral("no management magic");
            return m;
        }
    }
    m.sequence = static_cast<std::uint16_t>((at(datagram, 6) << 8) | at(datagram, 7));
    // The same offsets are read for every operation, whether or not it uses them. The last field
    // ends at byte 31; in a shorter datagram the missing bytes read as 0.
    m.firstMac = readMac(datagram, 8);
    m.secondMac = readMac(datagram, 14);
    m.address = read32(datagram, 20);
    m.mask = read32(datagram, 24);
    m.gateway = read32(datagram, 28);

    int expected = 0;
    if (hasOperation(datagram, OpDiscovery)) {
        m.kind = Kind::DiscoveryRequest;
        expected = DiscoveryRequestLength;
    } else if (hasOperation(datagram, OpStaticIp)) {
        m.kind = Kind::StaticIpRequest;
        expected = SetIpRequestLength;
    } else if (hasOperation(datagram, OpDhcp)) {
        m.kind = Kind::EnableDhcpRequest;
        expected = SetIpRequestLength;
    } else if (hasOperation(datagram, OpFollowUp)) {
        m.kind = Kind::IpConfigFollowUp;
        expected = SetIpRequestLength;
    } else {
        m.kind = Kind::ManagementOther;
        m.note = QStringLiteral("operation %1 %2 not known")
                     .arg(at(datagram, 4), 2, 16, QLatin1Char('0'))
                     .arg(at(datagram, 5), 2, 16, QLatin1Char('0'));
        return m;
    }
    // A wrong length does not change the kind or clear the fields. Whoever acts on the message has
    // to check wellFormed, not just the kind.
    m.wellFormed = size == expected;
    if (!m.wellFormed)
        m.note = QStringLiteral("length %1, expected %2").arg(size).arg(expected);
    return m;
}

DownloadMessage decodeDownload(const QByteArray &datagram)
{
    DownloadMessage m;
    const int size = static_cast<int>(datagram.size());
    // Length and tag are both required here; what fails may still be the untagged request, which
    // can be of any length from 2 bytes up.
    if (size < DownloadHeaderLength || !datagram.startsWith(Tag)) {
        // The untagged request is "3", the ESS-ID and a NUL.
        if (size >= 2 && datagram.at(0) == '3' && datagram.at(size - 1) == '\0') {
            m.kind = Kind::DiagnosticRequest;
            // Drops the leading 3 and the closing NUL: the four bytes 3, A, B, NUL give the text
            // AB. The two-byte form gives an empty text and still counts as well formed.
            m.text = datagram.mid(1, size - 2);
            m.wellFormed = !m.text.contains('\0');
            if (!m.wellFormed)
                m.note = QStringLiteral("NUL inside the text");
        } else {
            m.note = size < DownloadHeaderLength ? QStringLiteral("shorter than the 11-byte header")
                                                 : QStringLiteral("no tag");
        }
        return m;
    }
    switch (at(datagram, 10)) {
    case CodeReturnToNormal:
        m.kind = Kind::ReturnToNormalRequest;
        // This request has no body, so even one extra byte makes it malformed.
        m.wellFormed = size == DownloadHeaderLength;
        if (!m.wellFormed)
            m.note = QStringLiteral("length %1, expected 11").arg(size);
        break;
    case CodeSetIpRequest: {
        m.kind = Kind::SetIpRequest;
        const QByteArray body = datagram.mid(DownloadHeaderLength);
        const qsizetype nul = body.indexOf('\0');
        // Without a NUL the whole body is kept as the text, so that the log can show what came.
        m.text = nul < 0 ? body : body.left(nul);
        if (nul < 0)
            m.note = QStringLiteral("no NUL after the address text");
        else if (nul != body.size() - 1)
            m.note = QStringLiteral("bytes after the NUL");
        else if (m.text.size() < 7 || m.text.size() > 15)
            m.note = QStringLiteral("address text of %1 characters").arg(m.text.size());
        // The note doubles as the verdict: the first check that fails fills it. The length limits
        // fit a dotted address, 4 digits and 3 dots making 7 and 12 digits and 3 dots making 15.
        // Whether the text really is an address is not tested here.
        m.wellFormed = m.note.isEmpty();
        break;
    }
    case CodeSetIpAck:
        m.kind = Kind::SetIpAck;
        // No length check for this code or the diagnostic ones below; extra bytes are accepted
        // without a note.
        m.wellFormed = true;
        break;
    case CodeDiagnosticStart:
        m.kind = Kind::DiagnosticStart;
        m.wellFormed = true;
        break;
    case CodeDiagnosticFinish:
        m.kind = Kind::DiagnosticFinish;
        m.wellFormed = true;
        break;
    case CodeDiagnosticText:
        m.kind = Kind::DiagnosticText;
        // The text runs to the end of the datagram with no terminator, so any NUL in it is kept.
        m.text = datagram.mid(DownloadHeaderLength);
        m.wellFormed = true;
        break;
    default:
        m.kind = Kind::DownloadOther;
        m.note = QStringLiteral("code %1 not known").arg(at(datagram, 10), 2, 16, QLatin1Char('0'));
        break;
    }
    return m;
}

QByteArray discoveryReply(const DeviceProfile &device, std::uint16_t sequence, const MacAddress &hostMac)
{
    // Built at the full layout length first, so every field below has room whatever length the
    // device is set to send. Bytes no field covers, such as 52 and 56 to 59, stay zero.
    QByteArray bytes = header(OpDiscoveryReply, sequence, DiscoveryReplyLayoutLength);
    putMac(bytes, 8, hostMac); // echoed; the host does not read it
    putMac(bytes, 14, device.mac);
    putText(bytes, 20, 32, device.essid);
    put(bytes, 53, device.channel);
    put(bytes, 54, device.wep);
    put(bytes, 55, device.nameLength);
    putText(bytes, 60, 32, device.name);
    // Cutting or padding comes last, so a short reply simply ends mid-layout: with replyLength 40,
    // only the first 20 bytes of the field at offset 20 are sent.
    if (device.replyLength < bytes.size())
        bytes.truncate(device.replyLength);
    else if (device.replyLength > bytes.size())
        bytes.append(QByteArray(device.replyLength - bytes.size(), '\0'));
    return bytes;
}

QByteArray ipConfigReply(const ManagementMessage &request, Kind requestKind, std::uint8_t result, int length)
{
    // Any kind other than StaticIpRequest is answered with the DHCP byte, so callers should pass
    // only the two request kinds.
    const std::uint8_t second = requestKind == Kind::StaticIpRequest ? OpStaticIp[1] : OpDhcp[1];
    const std::uint8_t op[2] = {OpIpConfigReplyFirst, second};
    // At least 24 bytes are allocated because the writes below reach offset 21. A requested length
    // of 10 is thus built in 24 bytes and truncated to 10 at the end, losing the result byte.
    QByteArray bytes = header(op, request.sequence, std::max(length, 24));
    putMac(bytes, 8, request.firstMac);
    putMac(bytes, 14, request.secondMac);
    put(bytes, 21, result);
    bytes.truncate(length);
    return bytes;
}

QByteArray setIpAck()
{
    return tagged(CodeSetIpAck);
}

QByteArray diagnosticStart()
{
    return tagged(CodeDiagnosticStart);
}

QByteArray diagnosticText(const QByteArray &text)
{
    // Neither a length nor a NUL is added; the end of the datagram marks the end of the text, as
    // decodeDownload() expects.
    return tagged(CodeDiagnosticText) + text;
}

QByteArray diagnosticFinish()
{
    return tagged(CodeDiagnosticFinish);
}

QByteArray hex(const QByteArray &bytes)
{
    // Two lower-case digits per byte with no separator, so 0x0A becomes 0a.
    return bytes.toHex();
}

} // namespace Wire
