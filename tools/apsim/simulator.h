#pragma once

#include "responder.h"
#include "tftpreceiver.h"
#include "udpsocket.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

class LogSink;

// The running simulator: opens the device ports, feeds every received datagram to the
// Responder, sends what it plans when it is due, logs both directions, and stops on
// SIGTERM, SIGINT or after the optional time limit. Decisions are the Responder's;
// this class only moves bytes and keeps time.
class Simulator
{
public:
    Simulator(SimConfig config, LogSink &log);
    Q_DISABLE_COPY(Simulator)

    // Stop by itself after this many seconds; 0 = run until a signal.
    void setExitAfter(double seconds) { m_exitAfterMs = static_cast<qint64>(seconds * 1000.0); }

    // Gives every device a TFTP write server on port 69 of its address. Each image
    // received goes to `folder`/ADDRESS.bin; an empty folder keeps only its digest.
    void enableTftp(const QString &folder)
    {
        m_tftpEnabled = true;
        m_tftpFolder = folder;
    }

    // Runs until stopped. Returns the process exit status; `error` says why it is not 0.
    int run(QString *error);

private:
    struct Due
    {
        qint64 dueMs;
        std::uint64_t order; // keeps equal deadlines in planning order
        PlannedSend send;
        bool operator>(const Due &other) const
        {
            return dueMs != other.dueMs ? dueMs > other.dueMs : order > other.order;
        }
    };

    struct TftpListener
    {
        int device = -1;
        std::uint32_t ip = 0;
        std::unique_ptr<UdpSocket> socket;
    };
    struct TftpTransfer
    {
        int device = -1;
        std::uint32_t ip = 0;
        std::uint32_t clientIp = 0;
        std::uint16_t clientPort = 0;
        std::unique_ptr<UdpSocket> socket;
        std::unique_ptr<TftpReceiver> receiver;
        int fileFd = -1;
        QString path;
        qint64 startNs = 0;
        bool logged = false; // its tftpEnd line is written
        QString writeError;
    };

    bool openTftp(QString *error);
    void drainTftpListener(TftpListener &listener);
    void startTransfer(const TftpListener &listener, const Arrival &arrival, const TftpAnswer &answer);
    void drainTransfer(TftpTransfer &transfer);
    void tftpTimers();
    void sendTftp(TftpTransfer &transfer, const QByteArray &packet);
    void logTftpSend(int device, std::uint32_t localIp, std::uint16_t localPort, std::uint32_t remoteIp,
                     std::uint16_t remotePort, Wire::Kind kind, const QByteArray &bytes, int failure);
    void logTransferEnd(TftpTransfer &transfer, const QString &outcome, const QString &note);
    void take(Outcome outcome);
    void sendDue();
    void drain(UdpSocket &socket, bool management);
    void logEvent(const QByteArray &line);
    void logError(const QString &message);
    qint64 nowMs() const { return m_clock.elapsed(); }

    Responder m_responder;
    LogSink &m_log;
    QElapsedTimer m_clock;
    qint64 m_exitAfterMs = 0;
    UdpSocket m_management;
    UdpSocket m_download;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_queue;
    std::uint64_t m_order = 0;
    qint64 m_sendFailures = 0;
    bool m_tftpEnabled = false;
    QString m_tftpFolder;
    std::vector<TftpListener> m_tftpListeners;
    std::vector<std::unique_ptr<TftpTransfer>> m_transfers;
};
