#pragma once

#include "retransmissionpolicy.h"
#include "roundtripestimator.h"

#include <QBasicTimer>

class Clock;

// The companion's retransmission: the wait for an answer follows the measured round
// trip (RoundTripEstimator, from packets answered at their first send), doubles with
// each resend up to one second, and the upload gives up when five seconds have passed
// since the latest new packet (the latest progress) without its answer. The last tick
// comes exactly then. Like RetransmissionTimer, its timer is not re-registered for
// every block: a tick that comes before the current deadline waits out the rest.
class AdaptiveRetransmission : public RetransmissionPolicy
{
    Q_OBJECT
public:
    static constexpr qint64 TimeOut = 5'000'000'000; // 5 s without progress

    explicit AdaptiveRetransmission(const Clock &clock, QObject *parent = nullptr);

    void start() override;
    void stop() override;
    void halt() override;
    bool givesUp(int retransmissions) const override;

    const RoundTripEstimator &estimator() const { return m_estimator; }
    bool waiting() const { return m_waiting; }
    // When the next tick is due, in nanoseconds on the clock.
    qint64 deadline() const { return m_deadline; }
    // Runs a tick now if one is due: what the timer does when it expires.
    void expire();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void arm(qint64 now);

    Q_DISABLE_COPY(AdaptiveRetransmission)
    const Clock &m_clock;
    RoundTripEstimator m_estimator;
    QBasicTimer m_timer;
    qint64 m_timerDue = 0;
    qint64 m_sentAt = 0;
    qint64 m_deadline = 0;
    int m_resends = 0;
    bool m_waiting = false;
};
