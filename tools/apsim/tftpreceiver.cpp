/*
 * Decides how a device answers a TFTP request, then runs the receiving end of the write transfer
 * that may follow. The negotiated answer seeds the receiver with its block size, window and first
 * reply. From there datagrams and timeouts move it from Receiving through Dallying to Closed, or
 * straight to Closed on an error, while the counters and a running SHA-1 follow the blocks taken
 * in order. Replies are handed back to the caller, which sends them, supplies the current time and
 * calls onTimeout() once the deadline passes.
 */
#include "tftpreceiver.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint16_t opcode(Tftp::Opcode op)
{
    return static_cast<std::uint16_t>(op);
}

TftpAnswer refusal(Tftp::ErrorCode code, const QByteArray &message, const QString &note)
{
    TftpAnswer a;
    a.type = TftpAnswer::Type::Refusal;
    a.reply = Tftp::error(code, message);
    a.replyKind = Wire::Kind::TftpError;
    a.note = note;
    return a;
}

// A decimal option value: digits only, no sign, no spaces.
std::optional<qint64> optionNumber(const QByteArray &text)
{
    // Fifteen digits keep the value below 10^15, well inside qint64, so the loop cannot overflow.
    // Leading zeros count towards the length.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// Checks go from the request's form to its opcode to its mode, and the first failure decides the
// refusal. Where options are taken, a known one with a bad value refuses the whole request, while
// an unknown one is just left out.
TftpAnswer answerRequest(const TftpBehaviour &behaviour, const Tftp::Request &request)
{
    if (!request.wellFormed)
        return refusal(Tftp::ErrorCode::IllegalOperation, "Malformed request", request.note);
    if (request.opcode != Tftp::Opcode::WriteRequest)
        return refusal(Tftp::ErrorCode::IllegalOperation, "This device only takes writes",
                       QStringLiteral("read request"));
    if (request.mode.toLower() != "octet")
        return refusal(Tftp::ErrorCode::IllegalOperation, "Only octet mode is taken",
                       QStringLiteral("mode %1").arg(QString::fromLatin1(request.mode)));

    // Keeps the default block size and a window of 1, which is what a client must assume when it
    // gets ACK 0 instead of an OACK.
    TftpAnswer plain;
    plain.type = TftpAnswer::Type::Transfer;
    plain.reply = Tftp::ack(0);
    plain.replyKind = Wire::Kind::TftpAck;
    if (request.options.isEmpty())
        return plain;
    switch (behaviour.options) {
    case TftpOptionHandling::Ignore:
        return plain;
    case TftpOptionHandling::Refuse:
        return refusal(Tftp::ErrorCode::OptionsRefused, "Option negotiation failed.",
                       QStringLiteral("options refused"));
    case TftpOptionHandling::Deaf: {
        // A default TftpAnswer is already of type Silence with an empty reply, so just the note
        // for the log is filled in.
        TftpAnswer silence;
        silence.note = QStringLiteral("options unanswered");
        return silence;
    }
    case TftpOptionHandling::Take:
        break;
    }

    TftpAnswer agreed = plain;
    QList<std::pair<QByteArray, QByteArray>> accepted;
    QList<QByteArray> seen;
    for (const auto &option : request.options) {
        const QByteArray &name = option.first;
        const QByteArray &text = option.second;
        // Option names match in any letter case, but the OACK repeats the name as the client
        // spelled it.
        const QByteArray key = name.toLower();
        if (seen.contains(key))
            continue; // the first of two counts
        seen.append(key);
        if (key != "blksize" && key != "windowsize" && key != "tsize")
            continue; // unknown options are left out of the OACK
        const std::optional<qint64> value = optionNumber(text);
        const auto bad = [&](const QString &why) {
            return refusal(
                Tftp::ErrorCode::OptionsRefused, "Option negotiation failed.",
                QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(name), QString::fromLatin1(text), why));
        };
        if (!value)
            return bad(QStringLiteral("not a number"));
        if (key == "blksize") {
            if (*value < Tftp::MinBlockSize || *value > Tftp::MaxBlockSize)
                return bad(
                    QStringLiteral("outside %1 to %2").arg(Tftp::MinBlockSize).arg(Tftp::MaxBlockSize));
            // The range check is on the number asked for, the cap comes after. A client asking
            // 8192 of a device with a maximum of 1428 is told 1428, and the receiver then works
            // with that same number.
            agreed.blockSize = static_cast<int>(std::min<qint64>(*value, behaviour.maxBlockSize));
            accepted.append({name, QByteArray::number(agreed.blockSize)});
        } else if (key == "windowsize") {
            if (*value < 1 || *value > Tftp::MaxWindowSize)
                return bad(QStringLiteral("outside 1 to %1").arg(Tftp::MaxWindowSize));
            agreed.windowSize = static_cast<int>(std::min<qint64>(*value, behaviour.maxWindowSize));
            accepted.append({name, QByteArray::number(agreed.windowSize)});
        } else {
            agreed.transferSize = *value;
            accepted.append({name, QByteArray::number(*value)});
        }
    }
    // With nothing but unknown options there is nothing to confirm, so the client gets ACK 0
    // rather than an empty OACK.
    if (accepted.isEmpty())
        return plain;
    agreed.reply = Tftp::optionAck(accepted);
    agreed.replyKind = Wire::Kind::TftpOptionAck;
    return agreed;
}

// The deadline runs from construction, so a client that never sends its first block times out just
// like one that stalls later.
TftpReceiver::TftpReceiver(const TftpAnswer &answer, const TftpBehaviour &behaviour, qint64 nowMs)
    : m_blockSize(answer.blockSize), m_windowSize(answer.windowSize), m_transferSize(answer.transferSize),
      m_timeoutMs(behaviour.timeoutMs), m_retries(behaviour.retries), m_firstReply(answer.reply),
      m_retriesLeft(behaviour.retries), m_deadlineMs(nowMs + behaviour.timeoutMs)
{
    ++m_datagramsOut; // the first reply leaves as the transfer starts
}

QByteArray TftpReceiver::sent(QByteArray packet)
{
    ++m_datagramsOut;
    return packet;
}

void TftpReceiver::finish(End end, const QString &note)
{
    m_end = end;
    m_endNote = note;
}

// Skips Dallying: once Closed, later datagrams draw no reply, so the ERROR goes out once.
TftpReceiver::Step TftpReceiver::reject(const QString &note, Tftp::ErrorCode code, const QByteArray &message)
{
    finish(End::Rejected, note);
    m_state = State::Closed;
    Step step;
    step.reply = sent(Tftp::error(code, message));
    step.ended = true;
    return step;
}

TftpReceiver::Step TftpReceiver::onDatagram(QByteArrayView datagram, qint64 nowMs)
{
    Step step;
    if (m_state == State::Closed)
        return step;
    ++m_datagramsIn;
    const std::uint16_t op = Tftp::opcodeOf(datagram);
    if (op == opcode(Tftp::Opcode::Error)) {
        const QByteArrayView text = datagram.size() > 4 ? datagram.sliced(4) : QByteArrayView();
        const qsizetype nul = text.indexOf('\0');
        const QString message = QString::fromLatin1(nul < 0 ? text : text.first(nul));
        // In Dallying the end is already Complete. A late ERROR closes the transfer but must not
        // overwrite that result.
        if (m_state == State::Receiving) {
            finish(End::Aborted, QStringLiteral("the client sent ERROR %1: %2")
                                     .arg(datagram.size() >= 4 ? Tftp::blockOf(datagram) : 0)
                                     .arg(message));
            step.ended = true;
        }
        m_state = State::Closed;
        return step;
    }
    if (op != opcode(Tftp::Opcode::Data) || datagram.size() < 4) {
        if (m_state == State::Dallying)
            return step; // the image is in; stray packets change nothing now
        return reject(datagram.size() < 4 ? QStringLiteral("a datagram of %1 bytes").arg(datagram.size())
                                          : QStringLiteral("opcode %1 in a write transfer").arg(op),
                      Tftp::ErrorCode::IllegalOperation, "Illegal TFTP operation");
    }
    const std::uint16_t block = Tftp::blockOf(datagram);
    const qsizetype payload = datagram.size() - 4;
    // The cast wraps block 65535 to 0, so long images carry on past the 16-bit range. m_blocks
    // holds the true count.
    const std::uint16_t expected = static_cast<std::uint16_t>(m_lastBlock + 1);
    if (m_state == State::Receiving && block == expected) {
        // Tested before any state changes, so an oversized block reaches neither the counters nor
        // the hash.
        if (payload > m_blockSize)
            return reject(QStringLiteral("block %1 has %2 bytes, the agreed size is %3")
                              .arg(block)
                              .arg(payload)
                              .arg(m_blockSize),
                          Tftp::ErrorCode::IllegalOperation, "Block larger than agreed");
        m_lastBlock = block;
        ++m_blocks;
        m_bytes += payload;
        step.payload = datagram.sliced(4);
        m_hash.addData(step.payload);
        m_answeredGap = false;
        m_retriesLeft = m_retries;
        m_deadlineMs = nowMs + m_timeoutMs;
        // A short block marks the end and is acknowledged at once, even inside a window. With
        // 512-byte blocks a 1024-byte image arrives as 512, 512 and 0 bytes; the empty block is
        // what ends it.
        if (payload < m_blockSize) {
            m_state = State::Dallying;
            finish(End::Complete, QString());
            step.ended = true;
            step.reply = sent(Tftp::ack(block));
        } else if (++m_sinceAck >= m_windowSize) {
            m_sinceAck = 0;
            step.reply = sent(Tftp::ack(block));
        }
        return step;
    }
    // A repeat (at or before the last block taken) or a block past a missing one.
    const bool repeat = static_cast<std::uint16_t>(m_lastBlock - block) < 0x8000u;
    // The 16-bit difference sorts blocks across the wrap. With 5 taken last, block 3 gives 2, a
    // repeat, and block 7 gives 65534, past a gap. With 2 taken last, block 65535 gives 3, still a
    // repeat.
    if (repeat)
        ++m_repeats;
    else
        ++m_outOfOrder;
    // Answering here leaves the deadline alone, so repeats of the final block cannot keep the
    // transfer open.
    if (m_state == State::Dallying) {
        if (block == m_lastBlock)
            step.reply = sent(Tftp::ack(block)); // our final acknowledgement was lost
        return step;
    }
    // Answer once until the client makes progress, so a resent window of sixteen
    // blocks draws one acknowledgement, not sixteen.
    if (!m_answeredGap) {
        // The client resumes after the acknowledged block with a fresh window, so the window count
        // restarts too.
        m_answeredGap = true;
        m_sinceAck = 0;
        // Tests m_blocks, not m_lastBlock, which is 0 again after a wrap. Before the first block
        // the reply may be an OACK, and ACK 0 would not stand in for it.
        step.reply = sent(m_blocks == 0 ? m_firstReply : Tftp::ack(m_lastBlock));
    }
    return step;
}

// With 3 retries, three calls in a row repeat the acknowledgement and the fourth ends the transfer
// as TimedOut. A block taken in order refills the count. In Dallying the first call simply closes,
// keeping the Complete result.
QByteArray TftpReceiver::onTimeout(qint64 nowMs)
{
    if (m_state == State::Closed)
        return QByteArray();
    if (m_state == State::Dallying || m_retriesLeft <= 0) {
        if (m_state == State::Receiving)
            finish(End::TimedOut,
                   QStringLiteral("no block after %1 repeated acknowledgements").arg(m_retries));
        m_state = State::Closed;
        return QByteArray();
    }
    --m_retriesLeft;
    m_deadlineMs = nowMs + m_timeoutMs;
    m_sinceAck = 0;
    // Lets a gap after this repeat be answered again; otherwise one lost acknowledgement would
    // leave just the timer to recover.
    m_answeredGap = false;
    return sent(m_blocks == 0 ? m_firstReply : Tftp::ack(m_lastBlock));
}

// Once a block is in, the client has plainly seen the first reply, so nothing is sent. Retries and
// deadline stay as they are.
QByteArray TftpReceiver::repeatFirstReply()
{
    if (m_blocks > 0 || m_state != State::Receiving)
        return QByteArray();
    return sent(m_firstReply);
}

QByteArray TftpReceiver::sha1()
{
    return m_hash.result();
}

QString tftpEndName(TftpReceiver::End end)
{
    switch (end) {
    case TftpReceiver::End::None:
        return QStringLiteral("none");
    case TftpReceiver::End::Complete:
        return QStringLiteral("complete");
    case TftpReceiver::End::TimedOut:
        return QStringLiteral("timeout");
    case TftpReceiver::End::Aborted:
        return QStringLiteral("aborted");
    case TftpReceiver::End::Rejected:
        return QStringLiteral("rejected");
    }
    return QStringLiteral("none");
}
