#include "retransmissiontimer.h"

#include "platform/clock.h"

#include <QTimer>
#include <QTimerEvent>

namespace {

constexpr qint64 NanosecondsPerMillisecond = 1000000;

} // namespace

RetransmissionTimer::RetransmissionTimer(QTimer *timer, QObject *parent)
    : RetransmissionTimer(timer, systemClock(), parent)
{
}

RetransmissionTimer::RetransmissionTimer(QTimer *timer, const Clock &clock, QObject *parent)
    : RetransmissionPolicy(parent), m_timer(timer), m_clock(clock)
{
    // A coarse timer may expire up to 5% early or late; the deadline is checked against
    // the same monotonic clock that precise timers use.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { expire(false); });
}

void RetransmissionTimer::start()
{
    m_waitStart = m_clock.nanoseconds();
    m_waiting = true;
    // Read before the QTimer is started, so that a fresh QTimer never expires before
    // the deadline.
    if (!m_timer->isActive())
        m_timer->start();
}

void RetransmissionTimer::stop()
{
    // The QTimer winds down at its next expiry; until then a start() costs nothing.
    m_waiting = false;
    m_remainder.stop();
}

void RetransmissionTimer::halt()
{
    stop();
    m_timer->stop();
}

void RetransmissionTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_remainder.timerId())
        expire(true);
    else
        RetransmissionPolicy::timerEvent(event);
}

void RetransmissionTimer::expire(bool fromRemainder)
{
    m_remainder.stop();
    if (!m_waiting) {
        m_timer->stop();
        return;
    }
    const qint64 period = static_cast<qint64>(m_timer->interval()) * NanosecondsPerMillisecond;
    const qint64 now = m_clock.nanoseconds();
    const qint64 due = m_waitStart + period;
    if (now < due) {
        // The QTimer was started for an earlier packet.
        const qint64 milliseconds = (due - now + NanosecondsPerMillisecond - 1) / NanosecondsPerMillisecond;
        m_remainder.start(static_cast<int>(milliseconds), Qt::PreciseTimer, this);
        return;
    }
    // The next tick one period after this one's deadline, as a running QTimer keeps its
    // phase; after a stall of more than a period, one period from now.
    m_waitStart = now - due < period ? due : now;
    // In step with the deadline again, so that the next tick needs no second timer.
    if (fromRemainder)
        m_timer->start();
    emit timeout();
}
