#pragma once

#include "deviceprofile.h"
#include "tftpwire.h"
#include "wireformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>

#include <cstdint>

// What a device answers to a request on port 69, by its TftpBehaviour.
struct TftpAnswer
{
    enum class Type
    {
        Transfer, // a transfer starts from a port of its own; `reply` is its first packet
        Refusal,  // `reply` (an ERROR) goes back and nothing starts
        Silence,  // nothing is sent
    };
    Type type = Type::Silence;
    QByteArray reply;
    Wire::Kind replyKind = Wire::Kind::Unknown;
    QString note; // why a request is refused, for the log
    int blockSize = Tftp::DefaultBlockSize;
    int windowSize = 1;
    qint64 transferSize = -1; // tsize the client announced; -1: none
};

TftpAnswer answerRequest(const TftpBehaviour &behaviour, const Tftp::Request &request);

// The receiving side of one write transfer: takes DATA packets from the client in
// order, acknowledges each window (RFC 7440; a window of 1 is RFC 1350's lock-step),
// acknowledges the last block in order once when one goes missing or arrives again,
// and repeats its last acknowledgement when the client goes quiet. Owns no socket and
// reads no clock: datagrams and times come in, the packet to send goes out.
class TftpReceiver
{
public:
    enum class State
    {
        Receiving,
        Dallying, // the final block is in; only a repeat of it is answered
        Closed,
    };
    enum class End
    {
        None,
        Complete,
        TimedOut,
        Aborted,  // the client sent an ERROR
        Rejected, // the client sent something this side cannot take; it got an ERROR
    };

    struct Step
    {
        QByteArray reply;       // empty: nothing to send
        QByteArrayView payload; // image bytes this datagram adds, a view into it
        bool ended = false;     // the transfer ended with this datagram (see end())
    };

    TftpReceiver(const TftpAnswer &answer, const TftpBehaviour &behaviour, qint64 nowMs);

    // A datagram from the client's transfer port.
    Step onDatagram(QByteArrayView datagram, qint64 nowMs);
    // Call at deadlineMs(): the repeated acknowledgement, if any. May end or close.
    QByteArray onTimeout(qint64 nowMs);
    // The client asked again with the same request: the first answer once more.
    QByteArray repeatFirstReply();

    qint64 deadlineMs() const { return m_deadlineMs; }
    State state() const { return m_state; }
    End end() const { return m_end; }
    QString endNote() const { return m_endNote; }
    bool started() const { return m_blocks > 0; }

    int blockSize() const { return m_blockSize; }
    int windowSize() const { return m_windowSize; }
    qint64 transferSize() const { return m_transferSize; }
    qint64 bytes() const { return m_bytes; }
    qint64 blocks() const { return m_blocks; }
    qint64 datagramsIn() const { return m_datagramsIn; }
    qint64 datagramsOut() const { return m_datagramsOut; }
    qint64 repeats() const { return m_repeats; }       // blocks that arrived a second time
    qint64 outOfOrder() const { return m_outOfOrder; } // blocks past a missing one
    // SHA-1 of the bytes taken, once the transfer has ended: a check against transfer
    // faults, four times cheaper than SHA-256 here, so one simulator keeps up with a fleet.
    QByteArray sha1();

private:
    Step reject(const QString &note, Tftp::ErrorCode code, const QByteArray &message);
    QByteArray sent(QByteArray packet);
    void finish(End end, const QString &note);

    const int m_blockSize;
    const int m_windowSize;
    const qint64 m_transferSize;
    const int m_timeoutMs;
    const int m_retries;
    const QByteArray m_firstReply;
    State m_state = State::Receiving;
    End m_end = End::None;
    QString m_endNote;
    std::uint16_t m_lastBlock = 0; // last block taken in order
    int m_sinceAck = 0;            // blocks taken since the last acknowledgement
    bool m_answeredGap = false;    // a gap or repeat was answered since the last progress
    int m_retriesLeft;
    qint64 m_deadlineMs;
    qint64 m_bytes = 0;
    qint64 m_blocks = 0;
    qint64 m_datagramsIn = 0;
    qint64 m_datagramsOut = 0;
    qint64 m_repeats = 0;
    qint64 m_outOfOrder = 0;
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
};

QString tftpEndName(TftpReceiver::End end);
