#include "tftpupload.h"

#include "retransmissionpolicy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

enum Opcode : quint8
{
    ReadRequest = 1,
    WriteRequest = 2,
    Data = 3,
    Acknowledgement = 4,
    Error = 5,
    OptionAcknowledgement = 6
};

constexpr int OptionError = 8;

// The file name is always "/"; the device decides where the image goes.
const QByteArray WriteRequestPacket = QByteArrayLiteral("\x00\x02/\x00octet\x00");

const std::array<QString, 8> ErrorTexts = {
    QStringLiteral("Block number is out of sequence."),
    QStringLiteral("File not found."),
    QStringLiteral("Access violation."),
    QStringLiteral("Disk full or allocation exceeded."),
    QStringLiteral("Illegal TFTP operation."),
    QStringLiteral("Unknown transfer ID."),
    QStringLiteral("File already exists."),
    QStringLiteral("No such user."),
};

quint8 byteAt(const QByteArray &data, qsizetype i)
{
    return static_cast<quint8>(data.at(i));
}

} // namespace

TftpUpload::TftpUpload(QObject *parent) : QObject(parent)
{
    // Room for the largest data packet, so that building a block never allocates.
    m_lastPacket.reserve(4 + BlockSize);
}

TftpUpload::ImageCheck TftpUpload::checkImageLength(qint64 length)
{
    if (length <= 0)
        return ImageCheck::Empty;
    if (length > MaxImageLength)
        return ImageCheck::TooLarge;
    return ImageCheck::Ok;
}

QString TftpUpload::TftpErrorText(int code)
{
    if (code < 0 || code >= static_cast<int>(ErrorTexts.size()))
        return QString();
    return ErrorTexts[static_cast<size_t>(code)];
}

qint64 TftpUpload::roundHalfEven(qint64 numerator, qint64 denominator)
{
    if (denominator == 0)
        return 0;
    qint64 quotient = numerator / denominator;
    const qint64 twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && (quotient & 1)))
        ++quotient;
    return quotient;
}

TftpUpload::ImageCheck TftpUpload::checkImageLength(qint64 length, const TftpOptionRequest &request)
{
    if (length <= 0)
        return ImageCheck::Empty;
    const int largest = std::max(request.blockSize, BlockSize);
    if (length > std::numeric_limits<qint32>::max() || blocksFor(length, largest) > MaxWindowedBlocks)
        return ImageCheck::TooLarge;
    return ImageCheck::Ok;
}

bool TftpUpload::isOver() const
{
    return m_state != State::Idle && m_state != State::Requesting && m_state != State::Sending &&
           m_state != State::Confirming;
}

QString TftpUpload::secondServerText()
{
    return QStringLiteral("Two TFTP servers on the device answered one write request, twice: the image "
                          "there may be incomplete. Upload it again.");
}

bool TftpUpload::StartUpload(const QByteArray &image, const QString &deviceIp)
{
    if (m_state != State::Idle)
        return false;
    const ImageCheck check =
        m_request.any() ? checkImageLength(image.size(), m_request) : checkImageLength(image.size());
    if (check != ImageCheck::Ok)
        return false;
    m_image = image;
    m_deviceIp = deviceIp;
    m_restarted = false;
    m_retiredPorts.clear();
    m_imageLength = static_cast<qint32>(image.size());
    m_percentDivisor = static_cast<qint32>(roundHalfEven(m_imageLength, 100));
    beginRequest();
    return true;
}

void TftpUpload::beginRequest()
{
    m_devicePort = ServerPort;
    m_transferIdFixed = false;
    m_requestsSent = 0;
    m_nextPosition = 1;
    m_lastBlockPending = false;
    m_currentBlock = 0;
    m_ackedBlock = 0;
    m_acknowledgedBytes = 0;
    m_state = State::Requesting;
    m_windowed = false;
    m_agreement = TftpAgreement{};
    m_lastPacket = WriteRequestPacket;
    if (m_request.any()) {
        m_agreement.negotiation = TftpNegotiation::Asked;
        m_lastPacket += TftpOptions::requestOptions(m_request, m_imageLength);
        m_optionRequestsSent = 1;
    }
    m_lastPacket.reserve(4 + BlockSize);
    send();
    m_retryCount = 0;
    emit timerStartRequested();
}

void TftpUpload::HandleDatagram(const QByteArray &datagram, const QString &sourceIp, quint16 sourcePort)
{
    if (m_state != State::Requesting && m_state != State::Sending && m_state != State::Confirming)
        return;
    // Only the device may steer the transfer, including where our packets go.
    if (sourceIp != m_deviceIp)
        return;
    if (datagram.size() < 2)
        return;
    const quint8 opcode = byteAt(datagram, 1);
    if ((opcode == Acknowledgement || opcode == Error) && datagram.size() < 4)
        return;
    // The transfer identifier is the port of the device's first answer. A server that
    // got our write request twice (its first answer was lost) answers the copy from a
    // second port: that second transfer is told "Unknown transfer ID." and ignored, so
    // that two servers never write the same file.
    if ((m_transferIdFixed && sourcePort != m_devicePort) || m_retiredPorts.contains(sourcePort)) {
        emit packetReady(errorPacket(5), sourcePort);
        // A server answers a request with an acknowledgement after it has opened the
        // file: if data went to the first, the file may now be cut short.
        if (m_guard && m_transferIdFixed && !m_retiredPorts.contains(sourcePort) &&
            (opcode == Acknowledgement || opcode == OptionAcknowledgement))
            secondServerAnswered(sourcePort);
        return;
    }
    // Our server repeats itself after the final acknowledgement: nothing to do.
    if (m_state == State::Confirming)
        return;
    if (!m_transferIdFixed && m_agreement.negotiation != TftpNegotiation::Off && opcode == Error &&
        byteAt(datagram, 2) == 0 && byteAt(datagram, 3) == OptionError) {
        // Error 8 answers the options and opens no transfer. After the plain request
        // has gone out, one is the late answer to an earlier option request.
        if (m_agreement.negotiation == TftpNegotiation::Asked) {
            // The server that refused has ended; only the plain request's may answer.
            m_requestsSent = 0;
            fallBackToPlainRequest(TftpNegotiation::Refused);
        }
        return;
    }
    m_devicePort = sourcePort;
    m_transferIdFixed = true;
    if (handleOptionAnswer(opcode, datagram))
        return;

    switch (opcode) {
    case Data:
        return;
    case Acknowledgement: {
        const quint16 block = static_cast<quint16>((byteAt(datagram, 2) << 8) | byteAt(datagram, 3));
        if (m_windowed)
            handleWindowAcknowledgement(block);
        else
            handleAcknowledgement(static_cast<qint16>(block));
        return;
    }
    case ReadRequest:
    case WriteRequest:
        SendTftpError(2);
        finish(State::Refused);
        emit UploadRefused();
        return;
    case Error: {
        emit timerStopRequested();
        const int code = byteAt(datagram, 3);
        finish(State::Failed);
        emit PeerError(code, peerErrorText(code, datagram));
        return;
    }
    default:
        SendTftpError(4);
        finish(State::Refused);
        emit UploadRefused();
        return;
    }
}

void TftpUpload::handleAcknowledgement(qint16 ackedBlock)
{
    m_ackedBlock = ackedBlock;
    const qint16 previousBlock = static_cast<qint16>(m_currentBlock - 1);

    if (m_ackedBlock == 0 && m_currentBlock != 1) {
        emit timerStopRequested();
        m_retryCount = 0;
        if (m_currentBlock == 32767) {
            // There is no block after 32767: moving on is as far out of sequence as it gets.
            SendTftpError(0);
            finish(State::Aborted);
            emit UploadAborted(0);
            return;
        }
        ++m_currentBlock;
        SendNextBlock();
        return;
    }
    if (m_ackedBlock == previousBlock) {
        // A repeated acknowledgement (a duplicate, a late one, or a second answer to the
        // write request) proves nothing about the block in flight. Answering it with a
        // resend makes every later block go twice against a device that acknowledges
        // each copy; the timer alone resends, and the time-out keeps counting from the
        // last progress, so a device that only repeats itself ends in a time-out.
        return;
    }
    emit timerStopRequested();
    if (m_ackedBlock != m_currentBlock) {
        // The error packet ends the transfer for the device, so it ends here too.
        SendTftpError(0);
        finish(State::Aborted);
        emit UploadAborted(0);
        return;
    }
    m_retryCount = 0;
    m_acknowledgedBytes = m_nextPosition - 1;
    if (m_lastBlockPending) {
        complete();
        return;
    }
    ++m_currentBlock;
    SendNextBlock();
}

void TftpUpload::complete()
{
    if (m_guard && m_requestsSent > 1) {
        m_state = State::Confirming;
        emit confirmationRequested();
        return;
    }
    finish(State::Finished);
    emit UploadFinished();
}

void TftpUpload::secondServerAnswered(quint16 port)
{
    // Our server is told to stop; the other one has had error 5.
    QByteArray packet = errorPacket(0);
    packet.truncate(4);
    packet.append(restartText().toLatin1()).append('\0');
    m_errorPacket = packet;
    emit packetReady(m_errorPacket, m_devicePort);
    m_retiredPorts.append(m_devicePort);
    m_retiredPorts.append(port);
    if (m_restarted) {
        emit timerStopRequested();
        finish(State::SecondServer);
        emit UploadSecondServer();
        return;
    }
    // A fresh request starts a server that opens the file anew and gets every block;
    // a late block of the old one carries the same bytes to the same place.
    m_restarted = true;
    emit requestRestarted();
    emit UploadRestarted();
    beginRequest();
}

void TftpUpload::SendNextBlock()
{
    m_state = State::Sending;
    if (m_imageLength - m_nextPosition >= BlockSize - 1) {
        m_blockLength = BlockSize;
    } else {
        m_blockLength = m_imageLength - m_nextPosition + 1;
        m_lastBlockPending = true;
    }
    const qint64 percent = roundHalfEven(m_nextPosition, m_percentDivisor);
    emit UploadProgress(static_cast<int>(std::clamp<qint64>(percent, 0, 100)));

    // Built in place: the buffer was reserved for a full block and is not shared.
    m_lastPacket.resize(4 + m_blockLength);
    char *packet = m_lastPacket.data();
    packet[0] = 0;
    packet[1] = static_cast<char>(Data);
    packet[2] = static_cast<char>(static_cast<quint16>(m_currentBlock) >> 8);
    packet[3] = static_cast<char>(static_cast<quint16>(m_currentBlock) & 0xFF);
    if (m_blockLength > 0)
        std::memcpy(packet + 4, m_image.constData() + (m_nextPosition - 1),
                    static_cast<size_t>(m_blockLength));
    m_nextPosition += m_blockLength;

    send();
    emit timerStartRequested();
}

bool TftpUpload::handleOptionAnswer(quint8 opcode, const QByteArray &datagram)
{
    if (m_agreement.negotiation == TftpNegotiation::Off)
        return false;
    if (opcode == OptionAcknowledgement && m_windowed) {
        // The device repeats its acknowledgement of the options: block 1 went missing.
        handleWindowAcknowledgement(0);
        return true;
    }
    if (m_state != State::Requesting)
        return false;
    if (opcode == Acknowledgement && byteAt(datagram, 2) == 0 && byteAt(datagram, 3) == 0) {
        // A plain acknowledgement 0: the device takes no options, the window's
        // lock-step transfer follows.
        if (m_agreement.negotiation == TftpNegotiation::Asked)
            m_agreement.negotiation = TftpNegotiation::Ignored;
        if (checkImageLength(m_imageLength) != ImageCheck::Ok) {
            endTooLarge(BlockSize);
            return true;
        }
        return false;
    }
    if (opcode != OptionAcknowledgement)
        return false;
    TftpAgreement agreed;
    QString problem;
    if (!TftpOptions::readAcknowledgement(datagram, m_request, m_imageLength, agreed, problem)) {
        m_agreement.negotiation = TftpNegotiation::Agreed;
        emit timerStopRequested();
        m_errorPacket = errorPacket(OptionError);
        emit packetReady(m_errorPacket, m_devicePort);
        finish(State::OptionsRejected);
        emit UploadOptionsRejected(problem);
        return true;
    }
    m_agreement = agreed;
    if (blocksFor(m_imageLength, m_agreement.blockSize) > MaxWindowedBlocks) {
        endTooLarge(m_agreement.blockSize);
        return true;
    }
    // The request has been answered: that is a round trip for the timer.
    emit timerStopRequested();
    m_retryCount = 0;
    startWindow();
    return true;
}

void TftpUpload::endTooLarge(int blockSize)
{
    emit timerStopRequested();
    QByteArray packet = errorPacket(0);
    packet.truncate(4);
    packet.append(tooLargeText(blockSize).toLatin1()).append('\0');
    m_errorPacket = packet;
    emit packetReady(m_errorPacket, m_devicePort);
    finish(State::TooLarge);
    emit UploadTooLarge(blockSize);
}

QString TftpUpload::tooLargeText(int blockSize)
{
    const qint64 blocks = blockSize == BlockSize ? 32767 : MaxWindowedBlocks;
    return QStringLiteral("The image needs more than %1 blocks of %2 bytes.").arg(blocks).arg(blockSize);
}

void TftpUpload::fallBackToPlainRequest(TftpNegotiation why)
{
    m_agreement.negotiation = why;
    m_lastPacket = WriteRequestPacket;
    m_lastPacket.reserve(4 + BlockSize);
    m_devicePort = ServerPort;
    m_retryCount = 0;
    send();
    // The plain request gets the whole time-out of its own.
    emit timerStartRequested();
}

void TftpUpload::startWindow()
{
    m_windowed = true;
    m_state = State::Sending;
    m_blockCount = blocksFor(m_imageLength, m_agreement.blockSize);
    m_base = 1;
    m_next = 1;
    m_sentEnd = 1;
    m_resentForDuplicate = false;
    m_lastPercent = -1;
    m_dataPacket.reserve(4 + m_agreement.blockSize);
    reportWindowProgress();
    sendWindow();
    emit timerStartRequested();
}

void TftpUpload::sendWindow(int windows)
{
    const qint64 limit = std::min(m_base + qint64(windows) * m_agreement.windowSize, m_blockCount + 1);
    while (m_next < limit && m_state == State::Sending)
        sendBlock(m_next++);
    m_sentEnd = std::max(m_sentEnd, m_next);
}

void TftpUpload::resendWindow(int windows)
{
    m_next = m_base;
    sendWindow(windows);
}

void TftpUpload::sendBlock(qint64 block)
{
    const qint64 offset = (block - 1) * m_agreement.blockSize;
    const qint64 length = std::min<qint64>(m_agreement.blockSize, m_imageLength - offset);
    m_dataPacket.resize(4 + length);
    char *packet = m_dataPacket.data();
    packet[0] = 0;
    packet[1] = static_cast<char>(Data);
    packet[2] = static_cast<char>((block >> 8) & 0xFF);
    packet[3] = static_cast<char>(block & 0xFF);
    if (length > 0)
        std::memcpy(packet + 4, m_image.constData() + offset, static_cast<size_t>(length));
    if (block == m_blockCount)
        m_lastBlockPending = true;
    emit packetReady(m_dataPacket, m_devicePort);
}

void TftpUpload::handleWindowAcknowledgement(quint16 acknowledged)
{
    const qint64 block = acknowledged;
    if (block >= m_sentEnd) {
        // Never sent: the device is out of step with us.
        SendTftpError(0);
        finish(State::Aborted);
        emit UploadAborted(0);
        return;
    }
    if (block < m_base - 1)
        return;
    if (block == m_base - 1) {
        // The device acknowledges again what it had: it missed the block after it (it
        // saw a gap), or an old copy came late. One resend of the window each time the
        // window moves, so that copies cost the device a window at most.
        if (m_next > m_base && !m_resentForDuplicate) {
            m_resentForDuplicate = true;
            resendWindow();
        }
        return;
    }
    emit timerStopRequested();
    m_retryCount = 0;
    m_acknowledgedBytes = static_cast<qint32>(std::min<qint64>(m_imageLength, block * m_agreement.blockSize));
    if (block == m_blockCount) {
        complete();
        return;
    }
    // The window moves to the block after the acknowledged one, whatever was sent
    // after it: a device acknowledges early the last block it got in order.
    m_base = block + 1;
    m_resentForDuplicate = false;
    reportWindowProgress();
    resendWindow();
    emit timerStartRequested();
}

void TftpUpload::windowTick()
{
    // The whole agreed window again: a device acknowledges only when it holds a whole
    // window past its latest acknowledgement, and that one may be what was lost. When
    // that is not enough, the device is further on than we know (its acknowledgements
    // were lost, and it ignores what it has): the next window goes with it. Each
    // further time-out waits twice as long, so a dead link is not flooded.
    ++m_retryCount;
    resendWindow(m_retryCount >= 2 ? 2 : 1);
    if (m_policy ? m_policy->givesUp(m_retryCount) : m_retryCount >= MaxRetransmissions) {
        emit timerStopRequested();
        finish(State::TimedOut);
        emit UploadTimedOut();
    }
}

void TftpUpload::reportWindowProgress()
{
    const int percent = static_cast<int>(
        std::clamp<qint64>(roundHalfEven(qint64(m_acknowledgedBytes) * 100, m_imageLength), 0, 100));
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    emit UploadProgress(percent);
}

QString TftpUpload::peerErrorText(int code, const QByteArray &datagram)
{
    // Code 0 means "see the message" (RFC 1350): a device that explains itself
    // ("Image signature invalid") is shown in its own words.
    if (code == 0 && datagram.size() > 4) {
        const qsizetype end = datagram.indexOf('\0', 4);
        const QString message =
            QString::fromLatin1(datagram.constData() + 4, (end < 0 ? datagram.size() : end) - 4);
        if (!message.trimmed().isEmpty())
            return message;
    }
    return TftpErrorText(code);
}

QByteArray TftpUpload::errorPacket(int code) const
{
    QByteArray packet;
    packet.append('\0').append(static_cast<char>(Error));
    packet.append('\0').append(static_cast<char>(code));
    const QString text =
        code == OptionError ? QStringLiteral("Option negotiation failed.") : TftpErrorText(code);
    packet.append(text.toLatin1()).append('\0');
    return packet;
}

void TftpUpload::SendTftpError(int code)
{
    emit timerStopRequested();
    m_errorPacket = errorPacket(code);
    emit packetReady(m_errorPacket, m_devicePort);
}

void TftpUpload::HandleTick()
{
    if (m_state == State::Confirming) {
        // No second server showed itself in time.
        finish(State::Finished);
        emit UploadFinished();
        return;
    }
    if (m_state != State::Requesting && m_state != State::Sending)
        return;
    if (m_windowed) {
        windowTick();
        return;
    }
    if (m_agreement.negotiation == TftpNegotiation::Asked && m_optionRequestsSent >= OptionRequests) {
        // A device whose server chokes on options may still take the plain request.
        fallBackToPlainRequest(TftpNegotiation::Unanswered);
        return;
    }
    ++m_retryCount;
    if (m_agreement.negotiation == TftpNegotiation::Asked)
        ++m_optionRequestsSent;
    send();
    if (m_policy ? m_policy->givesUp(m_retryCount) : m_retryCount >= MaxRetransmissions) {
        emit timerStopRequested();
        finish(State::TimedOut);
        emit UploadTimedOut();
    }
}

void TftpUpload::Cancel()
{
    if (isOver())
        return;
    const bool wasRunning = m_state != State::Idle;
    finish(State::Cancelled);
    if (wasRunning)
        emit timerStopRequested();
}

void TftpUpload::Stop()
{
    if (isOver())
        return;
    // Before its first answer the device has no transfer to end.
    if (m_transferIdFixed) {
        QByteArray packet = errorPacket(0);
        packet.truncate(4);
        packet.append(stoppedText().toLatin1()).append('\0');
        m_errorPacket = packet;
        emit timerStopRequested();
        emit packetReady(m_errorPacket, m_devicePort);
    }
    Cancel();
}

void TftpUpload::send()
{
    if (m_state == State::Requesting)
        ++m_requestsSent;
    emit packetReady(m_lastPacket, m_devicePort);
}

void TftpUpload::finish(State state)
{
    m_state = state;
    m_image = QByteArray();
}
