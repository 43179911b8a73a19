/*
 * Writes the options of a TFTP write request, reads the device's acknowledgement of them and puts
 * the result into words. The acknowledgement is held against the request, so both steps need the
 * same TftpOptionRequest and image length. No state is kept between calls.
 */
#include "tftpoptions.h"

#include <QStringList>
#include <algorithm>

namespace TftpOptions {

namespace {

// A decimal number of at most nine digits, nothing else.
bool readNumber(const QByteArray &text, qint64 &value)
{
    // Nine digits reach 999999999 at most, which fits an int, so the casts in
    // readAcknowledgement() lose nothing.
    if (text.isEmpty() || text.size() > 9)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

void appendOption(QByteArray &packet, const char *name, qint64 value)
{
    // The zero bytes are appended on their own because append(name) stops before the name's
    // terminator. A blksize of 1468 takes 7 + 1 + 4 + 1 = 13 bytes.
    packet.append(name).append('\0').append(QByteArray::number(value)).append('\0');
}

} // namespace

int blockSizeForMtu(int mtu)
{
    // An MTU of 1500 gives 1468. Below 544 the result stays at 512, and a full block then no
    // longer fits one packet of the link.
    return std::clamp(mtu - DataOverhead, DefaultBlockSize, MaxBlockSize);
}

QByteArray requestOptions(const TftpOptionRequest &request, qint64 imageLength)
{
    QByteArray options;
    if (request.blockSize > 0)
        appendOption(options, "blksize", request.blockSize);
    if (request.transferSize)
        appendOption(options, "tsize", imageLength);
    if (request.windowSize > 0)
        appendOption(options, "windowsize", request.windowSize);
    return options;
}

bool readAcknowledgement(const QByteArray &datagram, const TftpOptionRequest &asked, qint64 imageLength,
                         TftpAgreement &agreed, QString &problem)
{
    // Starts from the defaults, so an option the device leaves out means 512-byte blocks or a
    // window of 1. After a failure `agreed` may be partly filled and is not to be used.
    agreed = TftpAgreement{};
    agreed.negotiation = TftpNegotiation::Agreed;
    // Name and value alternate, each ended by a zero byte; nothing may follow the last.
    QList<QByteArray> fields = datagram.mid(2).split('\0');
    if (fields.isEmpty() || !fields.last().isEmpty()) {
        problem = QStringLiteral("the option acknowledgement is not ended by a zero byte");
        return false;
    }
    // The closing zero byte leaves one empty field at the end: one option splits into name, value
    // and an empty field. A datagram of just the opcode leaves no fields here and passes with the
    // defaults.
    fields.removeLast();
    if (fields.size() % 2 != 0) {
        problem = QStringLiteral("an option in the acknowledgement has no value");
        return false;
    }
    bool seenBlock = false;
    bool seenWindow = false;
    bool seenSize = false;
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        // Option names match in either case; messages show the device's own spelling, cut to 32
        // bytes.
        const QByteArray name = fields[i].toLower();
        const QString shownName = QString::fromLatin1(fields[i].left(32));
        qint64 value = 0;
        if (!readNumber(fields[i + 1], value)) {
            problem = QStringLiteral("option %1 has no number for its value").arg(shownName);
            return false;
        }
        bool *seen = nullptr;
        bool wanted = false;
        if (name == "blksize") {
            seen = &seenBlock;
            wanted = asked.blockSize > 0;
        } else if (name == "windowsize") {
            seen = &seenWindow;
            wanted = asked.windowSize > 0;
        } else if (name == "tsize") {
            seen = &seenSize;
            wanted = asked.transferSize;
        }
        // `seen` stays null for an unknown name, and `wanted` stays false for a known one that was
        // not requested; both are refused alike.
        if (!seen || !wanted) {
            problem =
                QStringLiteral("the device agreed to option %1, which was not asked for").arg(shownName);
            return false;
        }
        if (*seen) {
            problem = QStringLiteral("option %1 is agreed twice").arg(shownName);
            return false;
        }
        *seen = true;
        // Only the three known names get this far, so the last branch is tsize. With 1468 asked, a
        // blksize of 1024 is taken and 2048 is refused.
        if (name == "blksize") {
            if (value < MinBlockSize || value > asked.blockSize) {
                problem = QStringLiteral("blksize %1 is outside %2 to %3")
                              .arg(value)
                              .arg(MinBlockSize)
                              .arg(asked.blockSize);
                return false;
            }
            agreed.blockSize = static_cast<int>(value);
        } else if (name == "windowsize") {
            if (value < 1 || value > asked.windowSize) {
                problem = QStringLiteral("windowsize %1 is outside 1 to %2").arg(value).arg(asked.windowSize);
                return false;
            }
            agreed.windowSize = static_cast<int>(value);
        } else {
            // The server of a write echoes the size it was told.
            if (value != imageLength) {
                problem = QStringLiteral("tsize %1 is not the image's %2 bytes").arg(value).arg(imageLength);
                return false;
            }
            agreed.transferSize = true;
        }
    }
    return true;
}

// Only an agreed negotiation shows numbers; the other states return fixed words, whatever the
// remaining fields hold.
QString describe(const TftpAgreement &agreement)
{
    switch (agreement.negotiation) {
    case TftpNegotiation::Off:
        return QStringLiteral("no options asked");
    case TftpNegotiation::Asked:
        return QStringLiteral("no answer to the options");
    case TftpNegotiation::Ignored:
        return QStringLiteral("options ignored by the device");
    case TftpNegotiation::Refused:
        return QStringLiteral("options refused by the device");
    case TftpNegotiation::Unanswered:
        return QStringLiteral("options unanswered");
    case TftpNegotiation::Agreed:
        break;
    }
    QStringList parts;
    parts << QStringLiteral("blksize %1").arg(agreement.blockSize)
          << QStringLiteral("windowsize %1").arg(agreement.windowSize);
    if (agreement.transferSize)
        parts << QStringLiteral("tsize");
    return parts.join(QStringLiteral(", "));
}

} // namespace TftpOptions
