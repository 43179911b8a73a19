// A discovery reply from anyone on the network: the acceptance test and the texts of
// the list entry. Input: two bytes of the search's sequence, then the datagram.
#include "fuzzsupport.h"
#include "management/managementpackets.h"

#include <QString>

namespace {

quint8 at(const QByteArray &bytes, int offset)
{
    return offset < bytes.size() ? static_cast<quint8>(bytes.at(offset)) : 0;
}

// A field as the list shows it, read here from the bytes on its own.
QString shownField(const QByteArray &datagram, int offset, int width)
{
    QString text;
    for (int i = 0; i < width; ++i) {
        const quint8 b = at(datagram, offset + i);
        if (b == 0)
            break;
        text.append(QChar(char16_t(b)));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const auto expected = static_cast<qint16>(in.u16());
    const QByteArray datagram = in.rest();
    const QString source = QStringLiteral("10.77.0.10");

    const qint16 sequence = Management::ReadSequence(datagram);
    FUZZ_CHECK(sequence == static_cast<qint16>(at(datagram, 6) << 8 | at(datagram, 7)));

    const auto texts = Management::AcceptDiscoveryReply(datagram, expected, source);
    const bool acceptable = datagram.size() >= 60 && at(datagram, 0) == 0x87 && at(datagram, 1) == 0x65 &&
                            at(datagram, 2) == 0x43 && at(datagram, 3) == 0x21 && sequence == expected;
    FUZZ_CHECK(texts.has_value() == acceptable);
    if (!texts)
        return 0;

    const quint8 nameLength = at(datagram, 55);
    const bool nameShown = nameLength >= 1 && nameLength <= 127;
    FUZZ_CHECK(texts->deviceName == (nameShown ? shownField(datagram, 60, 32) : QString()));
    FUZZ_CHECK(texts->essId == shownField(datagram, 20, 32));
    FUZZ_CHECK(texts->ipAddress == source);
    FUZZ_CHECK(texts->channel == QString::number(at(datagram, 53)));
    FUZZ_CHECK(texts->wep == QLatin1String(at(datagram, 54) == 1 ? "Enabled" : "Disabled"));
    FUZZ_CHECK(texts->stateIcon == QLatin1String("Normal"));
    // Six pairs of upper-case hex digits: the Set IP command reads them back by position.
    FUZZ_CHECK(texts->macAddress.size() == 17);
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = texts->macAddress.mid(3 * i, 2).toUInt(&ok, 16);
        FUZZ_CHECK(ok && value == at(datagram, 14 + i));
        FUZZ_CHECK(texts->macAddress.mid(3 * i, 2) == texts->macAddress.mid(3 * i, 2).toUpper());
        if (i < 5)
            FUZZ_CHECK(texts->macAddress.at(3 * i + 2) == QLatin1Char('-'));
    }
    return 0;
}
