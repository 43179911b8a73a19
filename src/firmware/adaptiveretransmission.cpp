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

void AdaptiveRetransmission::start()
{
    const qint64 now = m_clock.nanoseconds();
    m_sentAt = now;
    m_resends = 0;
    m_waiting = true;
    m_deadline = now + std::min(m_estimator.timeout(), TimeOut);
    arm(now);
}

void AdaptiveRetransmission::stop()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    // Only a packet answered at its first send tells its round trip (Karn).
    if (m_resends == 0)
        m_estimator.sample(m_clock.nanoseconds() - m_sentAt);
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
    ++m_resends;
    m_estimator.backOff();
    // The last tick falls on the time-out itself.
    m_deadline = std::min(now + m_estimator.timeout(), m_sentAt + TimeOut);
    if (m_deadline <= now)
        m_deadline = now + m_estimator.timeout();
    arm(now);
    emit timeout();
}
