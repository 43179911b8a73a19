/*
 * Builds the requests of the Set-IP exchange in one lasting 32-byte buffer and judges the
 * datagrams that come back. An opening starts with load(), nextRequest() then takes a new number,
 * one of the two build functions fills in operation and addresses, and takeReply() holds an answer
 * against that number. followUp() reuses the same buffer, so it carries the number and addresses
 * of the request just built. The free functions check typed input and pick the adapter entry.
 */
#include "setipsession.h"

#include "addresscheck.h"
#include "management/managementpackets.h"

#include <QStringList>

namespace {

constexpr char StaticIpOperation = 0x10;
constexpr char EnableDhcpOperation = 0x11;

// Writes exactly `width` bytes, cutting a longer value and filling up a shorter one with zeros, so
// that no byte of an earlier request survives in the field: an empty value in a 4-byte field gives
// four zeros.
void writeBytes(QByteArray &buffer, int offset, const QByteArray &bytes, int width)
{
    for (int i = 0; i < width; ++i)
        buffer[offset + i] = i < bytes.size() ? bytes[i] : '\0';
}

} // namespace

SetIpSession::SetIpSession() : m_buffer(BufferLength, '\0') {}

void SetIpSession::load()
{
    m_sequence = 0;
    m_buffer.replace(0, 4, Management::magic());
}

void SetIpSession::nextRequest()
{
    // Held at 32767 like the search's counter rather than wrapping to a negative number.
    m_sequence = Management::nextSequence(m_sequence);
    Management::writeSequence(m_buffer, m_sequence);
}

void SetIpSession::writeMacs(const QByteArray &deviceMac, const QByteArray &hostMac)
{
    // followUp() leaves 0xA0 in this byte, so it has to be set again for each request.
    m_buffer[4] = 0x20;
    writeBytes(m_buffer, 8, deviceMac, 6);
    writeBytes(m_buffer, 14, hostMac, 6);
}

void SetIpSession::buildStaticIpRequest(const QByteArray &deviceMac, const QByteArray &hostMac,
                                        const QByteArray &ip, const QByteArray &mask,
                                        const QByteArray &gateway)
{
    m_mode = Mode::StaticIp;
    writeMacs(deviceMac, hostMac);
    m_buffer[5] = StaticIpOperation;
    writeBytes(m_buffer, 20, ip, 4);
    writeBytes(m_buffer, 24, mask, 4);
    writeBytes(m_buffer, 28, gateway, 4);
}

void SetIpSession::buildEnableDhcpRequest(const QByteArray &deviceMac, const QByteArray &hostMac)
{
    m_mode = Mode::Dhcp;
    writeMacs(deviceMac, hostMac);
    m_buffer[5] = EnableDhcpOperation;
}

SetIpSession::Reply SetIpSession::takeReply(const QByteArray &datagram) const
{
    // Must come first: the reads below reach offset 21, which 24 bytes cover.
    if (datagram.size() < MinimumReplyLength)
        return Reply::Ignored;
    if (!Management::hasMagic(datagram) || Management::ReadSequence(datagram) != m_sequence)
        return Reply::Ignored;
    // The device's discovery reply to another host's search may carry the same number:
    // an operation of the discovery family (first byte 0x10) is never an answer here.
    if (static_cast<quint8>(datagram.at(4)) == DiscoveryOperation)
        return Reply::Ignored;
    switch (static_cast<quint8>(datagram.at(ResultOffset))) {
    case 0:
        return Reply::Success;
    case 1:
        return Reply::Failure;
    default:
        return Reply::Ignored;
    }
}

// Changes only bytes 4 and 5. The returned array is a value of its own, so later writes to the
// buffer do not alter it.
QByteArray SetIpSession::followUp()
{
    m_buffer[4] = static_cast<char>(0xA0);
    m_buffer[5] = static_cast<char>(0x99);
    return m_buffer;
}

std::optional<QString> staticIpInputProblem(const QString &ip, const QString &mask)
{
    if (!isAcceptableDeviceAddress(ip))
        return invalidAddressMessage(ip);
    if (isZeroMask(mask))
        return QStringLiteral("Subnet mask can't set 0.0.0.0");
    return std::nullopt;
}

QString addressWithoutFiller(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != QChar(u'\0') && text[end] != QLatin1Char(' '))
        ++end;
    return text.left(end);
}

int chooseAdapterIndex(const HostAdapterTable &adapters, int adapterCount, const QString &selectedAdapterIp,
                       int previous)
{
    int chosen = previous;
    const QString wanted = addressWithoutFiller(selectedAdapterIp);
    // A negative count becomes 0, which skips the loop and returns `previous`.
    const int count = qMax(0, adapterCount);
    for (int i = 0; i < count; ++i)
        if (addressWithoutFiller(adapters[static_cast<size_t>(i)].IpText) == wanted)
            chosen = i;
    return chosen;
}
