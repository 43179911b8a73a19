#include "management/managementpackets.h"

#include "hostnet/hostadapters.h"

#include <QByteArrayView>
#include <array>
#include <cstring>
#include <limits>

namespace Management {

QByteArray magic()
{
    return QByteArrayLiteral("\x87\x65\x43\x21");
}

bool hasMagic(const QByteArray &datagram)
{
    return datagram.size() >= 4 && datagram.startsWith(magic());
}

qint16 nextSequence(qint16 current)
{
    // Stopping at the top avoids a wrap to -32768.
    return current == std::numeric_limits<qint16>::max() ? current : static_cast<qint16>(current + 1);
}

void writeSequence(QByteArray &buffer, qint16 sequence)
{
    const auto value = static_cast<quint16>(sequence);
    // The unsigned copy keeps the bit pattern: 300 is written as 0x01 0x2C, and -2 as 0xFF 0xFE,
    // which ReadSequence() turns back into -2.
    buffer[6] = static_cast<char>(value >> 8);
    buffer[7] = static_cast<char>(value & 0xFF);
}

qint16 ReadSequence(const QByteArray &datagram)
{
    // Bytes a datagram lacks count as 0x00, as in a short reply: no read past its end.
    const auto byteAt = [&datagram](qsizetype i) {
        return i < datagram.size() ? static_cast<quint8>(datagram[i]) : 0;
    };
    const auto high = byteAt(6);
    const auto low = byteAt(7);
    return static_cast<qint16>(static_cast<quint16>(high << 8 | low));
}

QString HexPair(quint8 byte)
{
    QString pair(2, QChar());
    writeHexPair(pair.data(), byte);
    return pair;
}

qint16 NameTextLength(quint8 nameLength)
{
    // The limit keeps the product in range: 127 * 256 is 32512, but 128 * 256 would no longer fit
    // a qint16.
    return nameLength >= 1 && nameLength <= 127 ? static_cast<qint16>(nameLength * 256) : 0;
}

QByteArray DiscoveryRequestTemplate()
{
    QByteArray request(DiscoveryRequestLength, '\0');
    request.replace(0, 4, magic());
    request[4] = 0x10;
    request[5] = 0x00;
    return request;
}

void setRequestHostMac(QByteArray &request, const QByteArray &mac)
{
    // A short MAC is filled up with zeros, so that no byte of an earlier adapter's MAC stays in
    // the reused buffer.
    for (int i = 0; i < 6; ++i)
        request[8 + i] = i < mac.size() ? mac[i] : '\0';
}

namespace {
// A byte in decimal, as QString::number() writes it, from a table made once: every
// reply's channel passes here, and a shared text costs it no allocation.
const QString &byteDecimalText(quint8 value)
{
    static const std::array<QString, 256> texts = [] {
        std::array<QString, 256> table;
        for (int i = 0; i < 256; ++i)
            table[static_cast<size_t>(i)] = QString::number(i);
        return table;
    }();
    return texts[value];
}

QByteArrayView fieldBytes(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.first(nul);
}

QString fieldTextOf(QByteArrayView bytes)
{
    return QString::fromLatin1(fieldBytes(bytes));
}
} // namespace

QString fieldText(const QByteArray &bytes)
{
    return fieldTextOf(bytes);
}

std::optional<DeviceEntryTexts> AcceptDiscoveryReply(const QByteArray &datagram, qint16 expectedSequence,
                                                     const QString &sourceAddress, const QString &recentEssId)
{
    if (datagram.size() < MinimumReplyLength)
        return std::nullopt;
    if (!hasMagic(datagram) || ReadSequence(datagram) != expectedSequence)
        return std::nullopt;

    // The fields read, zero-padded to 92 bytes, on the stack: every reply of a burst
    // passes here.
    std::array<char, ReplyReadLength> bytes{};
    std::memcpy(bytes.data(), datagram.constData(),
                static_cast<size_t>(qMin<qsizetype>(datagram.size(), ReplyReadLength)));
    const QByteArrayView reply(bytes.data(), ReplyReadLength);
    const auto byteAt = [&bytes](int offset) {
        return static_cast<quint8>(bytes[static_cast<size_t>(offset)]);
    };

    DeviceEntryTexts texts;
    // The name length counts in units of 256 characters: any 1..127 shows the whole
    // 32-character field.
    const qint16 nameChars = NameTextLength(byteAt(55));
    texts.deviceName = fieldTextOf(reply.sliced(60, qMin<int>(nameChars, 32)));
    texts.ipAddress = sourceAddress;
    // The devices of one network answer with one ESS-ID: the text of the reply before
    // is shared when it is the same.
    const QByteArrayView essId = fieldBytes(reply.sliced(20, 32));
    texts.essId = !recentEssId.isEmpty() && recentEssId == QLatin1String(essId.data(), essId.size())
                      ? recentEssId
                      : QString::fromLatin1(essId);
    texts.channel = byteDecimalText(byteAt(53));
    texts.wep = byteAt(54) == 1 ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
    texts.deviceMac = reply.sliced(14, 6).toByteArray();
    // The six HexPair texts joined by "-".
    texts.macAddress = macText(texts.deviceMac);
    texts.stateIcon = QStringLiteral("Normal");
    return texts;
}

} // namespace Management
