#pragma once

#include "tftpoptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The write side of TFTP (octet mode, 512-byte blocks, one block in flight) for one
// firmware image to one device. Asked to, it offers options (blksize, tsize,
// windowsize) and, once the device has acknowledged them, sends a window of larger
// blocks at a time; a device that ignores or refuses them gets the plain transfer. It holds no socket and no
// timer: the owner hands it the image, every datagram that arrives and every tick of a one-second timer, and
// carries out what it asks for (send this packet to this port, start or stop the
// timer). Once an outcome has been reported the upload is over and later input
// changes nothing.
class RetransmissionPolicy;

class TftpUpload : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        Requesting,
        Sending,
        Finished,
        Failed,
        Refused,
        TimedOut,
        Aborted,
        Cancelled,
        // We ended the transfer with error 8: the device agreed to what was not asked.
        OptionsRejected,
        // The image needs more blocks than the agreed block size allows.
        TooLarge,
        // Every block is acknowledged; a server that a copy of the write request
        // started may still show itself (see setSecondServerGuard).
        Confirming,
        // A second server answered again after the transfer had started over.
        SecondServer
    };
    Q_ENUM(State)

    enum class ImageCheck
    {
        Ok,
        Empty,
        TooLarge
    };

    // The block counter is a signed 16-bit number: block 32767 is the last one that
    // exists, so an image may hold 32766 full blocks and a final one of 511 bytes.
    static constexpr qint64 MaxImageLength = 32767LL * 512 - 1;
    static constexpr quint16 ServerPort = 69;
    static constexpr int BlockSize = 512;
    static constexpr int MaxRetransmissions = 5;
    // With options the block number is unsigned and never rolls over.
    static constexpr qint64 MaxWindowedBlocks = 65535;
    // Option requests that go unanswered before the plain request is tried.
    static constexpr int OptionRequests = 2;

    explicit TftpUpload(QObject *parent = nullptr);

    // Decides at which tick the upload gives up; without one, at the fifth resend in a
    // row. Not owned.
    void setRetransmissionPolicy(const RetransmissionPolicy *policy) { m_policy = policy; }

    static ImageCheck checkImageLength(qint64 length);
    // The check for a transfer that offers options: up to 65535 blocks of the largest
    // block size asked for.
    static ImageCheck checkImageLength(qint64 length, const TftpOptionRequest &request);
    // Blocks that an image of `length` bytes takes, the final one shorter than the rest.
    static qint64 blocksFor(qint64 length, int blockSize) { return length / blockSize + 1; }

    // A server that a copy of the write request started may open (and truncate) the
    // file after the first server has written blocks to it. Guarded, an answer from a
    // second server once data has gone out starts the transfer over, once, from a fresh
    // write request (the first server is told to stop; the new one rewrites the whole
    // file); a further one ends the upload as SecondServer. When the request went out
    // more than once, the final acknowledgement is followed by one more tick of the
    // policy (startConfirmation) for such a server to show before the upload counts as
    // finished. Unguarded (the window), the second server only gets error 5.
    void setSecondServerGuard(bool on) { m_guard = on; }
    // The transfer has started over once.
    bool restarted() const { return m_restarted; }

    // The options the next StartUpload offers; none unless set.
    void setOptionRequest(const TftpOptionRequest &request) { m_request = request; }
    const TftpAgreement &agreement() const { return m_agreement; }
    // The text of a TFTP error code 0 to 7; empty for any other code.
    static QString TftpErrorText(int code);
    // What the window shows for an error packet of the device with this code (its low
    // byte): the code's text, or for code 0 the device's own message when it has one.
    static QString peerErrorText(int code, const QByteArray &datagram);
    // `numerator` / `denominator` to the nearest whole number, a half going to the
    // even neighbour; 0 when the denominator is 0.
    static qint64 roundHalfEven(qint64 numerator, qint64 denominator);

    // Sends the write request to port 69 of `deviceIp` and asks for the timer. Refuses
    // (false, nothing sent) unless Idle and the image passes checkImageLength.
    bool StartUpload(const QByteArray &image, const QString &deviceIp);
    // One received datagram and where it came from.
    void HandleDatagram(const QByteArray &datagram, const QString &sourceIp, quint16 sourcePort);
    // One tick of the retransmission timer.
    void HandleTick();
    // The user ended the upload: nothing is sent from now on.
    void Cancel();
    // The upload is ended on our side (a signal to the companion): a device that has
    // answered gets an error packet, code 0 with stoppedText(); then as Cancel().
    void Stop();
    static QString stoppedText() { return QStringLiteral("Upload stopped."); }
    // What the first server is told when a second one answered and the transfer starts
    // over, and what the user is shown when it happens a second time.
    static QString restartText() { return QStringLiteral("Another server answered; starting over."); }
    static QString secondServerText();
    // What the device is told, and the user shown, when the image needs more blocks
    // than there are at this block size.
    static QString tooLargeText(int blockSize);

    State state() const { return m_state; }
    bool isOver() const;
    qint16 currentBlock() const { return m_currentBlock; }
    qint16 ackedBlock() const { return m_ackedBlock; }
    qint16 retryCount() const { return m_retryCount; }
    qint32 percentDivisor() const { return m_percentDivisor; }
    // The port that later packets go to: 69 until the device has answered.
    quint16 devicePort() const { return m_devicePort; }
    const QByteArray &lastPacket() const { return m_lastPacket; }
    // Image bytes in the blocks that the device has acknowledged.
    qint64 acknowledgedBytes() const { return m_acknowledgedBytes; }
    // The block last sent is the final one: the device may hold the whole image.
    bool lastBlockPending() const { return m_lastBlockPending; }

signals:
    // Send `packet` as one datagram to the device's address and `port`.
    void packetReady(const QByteArray &packet, quint16 port);
    // Start (or restart: a full new interval) and stop the one-second timer.
    void timerStartRequested();
    void timerStopRequested();

    void UploadProgress(int percent);
    void UploadFinished();
    // The device sent an error packet; `code` is its low byte, `text` the words
    // for it (peerErrorText), empty for a code above 7.
    void PeerError(int code, const QString &text);
    // The device sent a request or an unknown opcode; our error reply has gone out.
    void UploadRefused();
    void UploadTimedOut();
    // We ended the transfer with an error packet of this code (a block number out
    // of sequence); the device has been told.
    void UploadAborted(int code);
    // The device's option acknowledgement could not be taken (`problem` says why);
    // it has been sent error 8.
    void UploadOptionsRejected(const QString &problem);
    // The image needs more than the largest block number at `blockSize` bytes a block.
    void UploadTooLarge(int blockSize);
    // A second server answered after data had gone out: the first has been told to stop
    // and a fresh write request has gone out.
    void UploadRestarted();
    // A second server answered again after the restart; both have been told to stop.
    void UploadSecondServer();
    // The policy's confirmation wait (RetransmissionPolicy::startConfirmation) and the
    // fresh request's (RetransmissionPolicy::restartRequest).
    void confirmationRequested();
    void requestRestarted();

private:
    void beginRequest();
    void complete();
    void secondServerAnswered(quint16 port);
    void SendNextBlock();
    bool handleOptionAnswer(quint8 opcode, const QByteArray &datagram);
    void fallBackToPlainRequest(TftpNegotiation why);
    void startWindow();
    void sendWindow(int windows = 1);
    void resendWindow(int windows = 1);
    void sendBlock(qint64 block);
    void handleWindowAcknowledgement(quint16 block);
    void windowTick();
    void reportWindowProgress();
    void endTooLarge(int blockSize);
    void SendTftpError(int code);
    QByteArray errorPacket(int code) const;
    void handleAcknowledgement(qint16 ackedBlock);
    void send();
    void finish(State state);

    Q_DISABLE_COPY(TftpUpload)
    State m_state = State::Idle;
    const RetransmissionPolicy *m_policy = nullptr;
    QByteArray m_image;
    QString m_deviceIp;
    quint16 m_devicePort = ServerPort;
    // Set by the device's first answer; the transfer keeps that port from then on.
    bool m_transferIdFixed = false;
    qint32 m_imageLength = 0;
    qint32 m_percentDivisor = 0;
    qint32 m_nextPosition = 1;
    qint32 m_blockLength = 0;
    bool m_lastBlockPending = false;
    qint16 m_currentBlock = 0;
    qint16 m_ackedBlock = 0;
    qint16 m_retryCount = 0;
    qint32 m_acknowledgedBytes = 0;
    QByteArray m_lastPacket;
    QByteArray m_errorPacket;

    TftpOptionRequest m_request;
    TftpAgreement m_agreement;
    int m_optionRequestsSent = 0;
    bool m_guard = false;
    bool m_restarted = false;
    // Copies of the write request in this attempt that a server may still answer.
    int m_requestsSent = 0;
    // The servers of an attempt given up: told error 5 whatever they send.
    QList<quint16> m_retiredPorts;
    // The windowed transfer after an option acknowledgement: blocks m_base to
    // m_next - 1 are in flight, the agreed window of them at most.
    bool m_windowed = false;
    qint64 m_blockCount = 0;
    qint64 m_base = 1;
    qint64 m_next = 1;
    // One past the highest block sent so far: a late acknowledgement may come for a
    // block that a resend from m_base has not reached again.
    qint64 m_sentEnd = 1;
    bool m_resentForDuplicate = false;
    int m_lastPercent = -1;
    QByteArray m_dataPacket;
};
