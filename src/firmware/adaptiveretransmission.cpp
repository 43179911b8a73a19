#include "adaptiveretransmission.h"

#include "platform/clock.h"

#include <QTimerEvent>
#include <algorithm>

namespace {

constexpr qint64 NanosecondsPerMillisecond = 1'000'000;

} // namespace

AdaptiveRetransmission::AdaptiveRetransmission(const Clock &clock, QObject *parent)
    : RetransmissionPolicy(parent), m_clock(clock)
{
}

void AdaptiveRetransmission::seed(std::optional<qint64> roundTrip)
{
    if (!roundTrip)
        return;
    m_estimator.seed(*roundTrip);
    m_requestTimeout = std::max(m_estimator.timeout(), WriteRequestFloor);
    m_seeded = true;
}

void AdaptiveRetransmission::start()
{
    const qint64 now = m_clock.nanoseconds();
    m_sentAt = now;
    m_resends = 0;
    m_waiting = true;
    m_confirming = false;
    if (!m_answered) {
        if (m_firstRequestAt == 0)
            m_firstRequestAt = now;
        m_lastRequestAt = now;
    }
    m_deadline = now + std::min(m_answered ? m_estimator.timeout() : m_requestTimeout, TimeOut);
    arm(now);
}

void AdaptiveRetransmission::stop()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    const qint64 now = m_clock.nanoseconds();
    if (!m_answered) {
        m_answered = true;
        m_answeredAt = now;
    }
    // Only a packet answered at its first send tells its round trip (Karn).
    if (m_resends == 0 && !m_confirming)
        m_estimator.sample(now - m_sentAt);
    m_confirming = false;
}

void AdaptiveRetransmission::startConfirmation()
{
    const qint64 now = m_clock.nanoseconds();
    m_waiting = true;
    m_confirming = true;
    m_deadline = m_seeded ? std::max(now, m_lastRequestAt + 2 * (m_answeredAt - m_firstRequestAt)) : now;
    arm(now);
}

void AdaptiveRetransmission::restartRequest()
{
    // The earlier attempt showed a server slower than the seed's wait: the new request
    // waits the ceiling, as one to a device that was never timed.
    m_answered = false;
    m_seeded = false;
    m_requestTimeout = RoundTripEstimator::Ceiling;
    m_firstRequestAt = 0;
    m_confirming = false;
}

void AdaptiveRetransmission::halt()
{
    m_waiting = false;
    m_timer.stop();
}

bool AdaptiveRetransmission::givesUp(int) const
{
    return m_clock.nanoseconds() - m_sentAt >= TimeOut;
}

void AdaptiveRetransmission::arm(qint64 now)
{
    // A timer that is due no later than the deadline stays: it will wait out the rest.
    if (m_timer.isActive() && m_timerDue <= m_deadline)
        return;
    const qint64 wait = std::max<qint64>(m_deadline - now, 0);
    m_timerDue = m_deadline;
    m_timer.start(static_cast<int>((wait + NanosecondsPerMillisecond - 1) / NanosecondsPerMillisecond),
                  Qt::PreciseTimer, this);
}

void AdaptiveRetransmission::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        RetransmissionPolicy::timerEvent(event);
        return;
    }
    m_timer.stop();
    expire();
}

void AdaptiveRetransmission::expire()
{
    if (!m_waiting)
        return;
    const qint64 now = m_clock.nanoseconds();
    if (now < m_deadline) {
        arm(now);
        return;
    }
    if (m_confirming) {
        // No second server showed itself: the one tick ends the wait.
        m_waiting = false;
        m_confirming = false;
        emit timeout();
        return;
    }
    ++m_resends;
    qint64 wait = 0;
    if (m_answered) {
        m_estimator.backOff();
        wait = m_estimator.timeout();
    } else {
        // The write request goes out again at this tick.
        m_lastRequestAt = now;
        m_requestTimeout = std::min(2 * m_requestTimeout, RoundTripEstimator::Ceiling);
        wait = m_requestTimeout;
    }
    // The last tick falls on the time-out itself.
    m_deadline = std::min(now + wait, m_sentAt + TimeOut);
    if (m_deadline <= now)
        m_deadline = now + wait;
    arm(now);
    emit timeout();
}
