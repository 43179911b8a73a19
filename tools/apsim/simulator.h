#pragma once

#include "responder.h"
#include "udpsocket.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <cstdint>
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
};
