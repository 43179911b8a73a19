#pragma once

#include "retransmissionpolicy.h"

#include <QBasicTimer>

class Clock;
class QTimer;

// Times TftpUpload's wait for an answer with the owner's QTimer, whose interval is the
// retransmission period: start() when a packet has gone out, stop() when the answer
// came. `timeout` comes one interval after the latest start() that no stop() followed,
// then once per interval, exactly as a QTimer restarted at every start() would tick.
// A lock-step upload starts and stops the wait for every 512-byte block, and a QTimer
// registers and unregisters with the event dispatcher each time; here the QTimer is
// started only when idle and runs on, and where it expires before the deadline of the
// latest send, a one-off precise timer waits out the remainder.
class RetransmissionTimer : public RetransmissionPolicy
{
    Q_OBJECT
public:
    explicit RetransmissionTimer(QTimer *timer, QObject *parent = nullptr);
    RetransmissionTimer(QTimer *timer, const Clock &clock, QObject *parent = nullptr);

    static constexpr int MaxRetransmissions = 5;

    void start() override;
    void stop() override;
    // True between start() and stop() or halt().
    bool waiting() const { return m_waiting; }
    // Stops the QTimer as well, at once: nothing is waited for any more.
    void halt() override;
    // The fifth resend in a row, five periods after the first send.
    bool givesUp(int retransmissions) const override { return retransmissions >= MaxRetransmissions; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void expire(bool fromRemainder);

    Q_DISABLE_COPY(RetransmissionTimer)
    QTimer *m_timer;
    const Clock &m_clock;
    QBasicTimer m_remainder;
    qint64 m_waitStart = 0; // nanoseconds on m_clock
    bool m_waiting = false;
};
