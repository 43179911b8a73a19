/*
 * Converts between TFTP packets and the values the rest of the program works with. Reading starts
 * from the opcode; requests are split into zero-terminated fields and checked as a whole, and the
 * outcome is reported in the returned Request rather than by a separate error. Writing starts each
 * packet with its opcode and appends the body. Nothing here keeps state between calls.
 */
#include "tftpwire.h"

namespace Tftp {

namespace {

// High byte first, the network order TFTP uses: block 258 becomes the bytes 1 and 2.
void appendWord(QByteArray &bytes, std::uint16_t value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

QByteArray packet(Opcode opcode)
{
    QByteArray bytes;
    appendWord(bytes, static_cast<std::uint16_t>(opcode));
    return bytes;
}

} // namespace

std::uint16_t opcodeOf(QByteArrayView datagram)
{
    // 0 is no TFTP opcode, so callers can compare the result without checking the length first.
    if (datagram.size() < 2)
        return 0;
    // Through uint8_t first, because a plain char may be signed and a byte of 0x80 or more would
    // smear ones over the high byte.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(datagram[0]) << 8 |
                                      static_cast<std::uint8_t>(datagram[1]));
}

// Reads bytes 2 and 3 unchecked, so the caller must make sure of at least 4 bytes. In an ERROR
// packet the same place holds the error code.
std::uint16_t blockOf(QByteArrayView datagram)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(datagram[2]) << 8 |
                                      static_cast<std::uint8_t>(datagram[3]));
}

// On failure wellFormed is left unset and the note says why; file name, mode and options are
// filled in after the last check has passed.
Request decodeRequest(QByteArrayView datagram)
{
    Request r;
    const std::uint16_t opcode = opcodeOf(datagram);
    if (opcode != static_cast<std::uint16_t>(Opcode::ReadRequest) &&
        opcode != static_cast<std::uint16_t>(Opcode::WriteRequest)) {
        r.note = datagram.size() < 2
                     ? QStringLiteral("length %1, too short for an opcode").arg(datagram.size())
                     : QStringLiteral("opcode %1 is not a request").arg(opcode);
        return r;
    }
    r.opcode = static_cast<Opcode>(opcode);
    // Fields are NUL-terminated strings; the last one must be terminated too.
    QList<QByteArray> fields;
    // Starts behind the opcode. For "fw.bin" and "octet" the zero bytes are found at 8 and 14,
    // giving two fields.
    qsizetype at = 2;
    while (at < datagram.size()) {
        const qsizetype end = datagram.indexOf('\0', at);
        if (end < 0) {
            r.note = QStringLiteral("field %1 has no terminating zero byte").arg(fields.size() + 1);
            return r;
        }
        fields.append(datagram.sliced(at, end - at).toByteArray());
        at = end + 1;
    }
    if (fields.size() < 2) {
        r.note = QStringLiteral("%1 of the two fields file name and mode").arg(fields.size());
        return r;
    }
    if (fields.at(0).isEmpty()) {
        r.note = QStringLiteral("empty file name");
        return r;
    }
    // File name and mode make two and each option adds a name and a value, so an odd count means
    // the last name stands alone.
    if (fields.size() % 2 != 0) {
        r.note = QStringLiteral("option %1 has no value").arg(QString::fromLatin1(fields.last()));
        return r;
    }
    r.fileName = fields.at(0);
    r.mode = fields.at(1);
    for (qsizetype i = 2; i + 1 < fields.size(); i += 2)
        r.options.append({fields.at(i), fields.at(i + 1)});
    r.wellFormed = true;
    return r;
}

QByteArray ack(std::uint16_t block)
{
    QByteArray bytes = packet(Opcode::Ack);
    appendWord(bytes, block);
    return bytes;
}

// Names and values go out in the order given, each closed by its own zero byte.
QByteArray optionAck(const QList<std::pair<QByteArray, QByteArray>> &options)
{
    QByteArray bytes = packet(Opcode::OptionAck);
    for (const auto &[name, value] : options) {
        bytes.append(name).append('\0');
        bytes.append(value).append('\0');
    }
    return bytes;
}

QByteArray error(ErrorCode code, const QByteArray &message)
{
    QByteArray bytes = packet(Opcode::Error);
    appendWord(bytes, static_cast<std::uint16_t>(code));
    bytes.append(message).append('\0');
    return bytes;
}

// Gives text such as "blksize=1428 windowsize=16", and an empty string for no options.
QString optionsText(const QList<std::pair<QByteArray, QByteArray>> &options)
{
    QStringList parts;
    for (const auto &[name, value] : options)
        parts.append(QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(value));
    return parts.join(QLatin1Char(' '));
}

} // namespace Tftp
