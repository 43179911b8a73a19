#include "fakeclock.h"

#include <QCoreApplication>
#include <cmath>

qint64 FakeClock::toNanoseconds(double seconds)
{
    return seconds > 0 ? static_cast<qint64>(std::llround(seconds * 1e9)) : 0;
}

void FakeClock::at(double seconds, std::function<void()> action)
{
    const qint64 due = now + toNanoseconds(seconds);
    qsizetype i = 0;
    while (i < m_actions.size() && m_actions[i].due <= due)
        ++i;
    m_actions.insert(i, {due, std::move(action)});
}

bool FakeClock::hasDue(qint64 deadline) const
{
    return !m_actions.isEmpty() && m_actions.first().due <= deadline;
}

bool FakeClock::runNextDue(qint64 deadline)
{
    if (!hasDue(deadline))
        return false;
    const Action action = m_actions.takeFirst();
    now = qMax(now, action.due);
    action.run();
    return true;
}

bool FakeClock::waitUntil(double seconds, const std::function<bool()> &done)
{
    waits.append(seconds);
    const qint64 deadline = now + toNanoseconds(seconds);
    while (hasDue(deadline)) {
        QCoreApplication::processEvents();
        if (done && done())
            return true;
        // An action may start a wait of its own (a second click); that one runs the
        // actions due within it, and this one goes on at the time it ended.
        runNextDue(deadline);
    }
    if (beforeTimeOut)
        beforeTimeOut();
    QCoreApplication::processEvents();
    const bool ended = done && done();
    if (!ended)
        now = qMax(now, deadline);
    return ended;
}

void FakeClock::advance(double seconds)
{
    const qint64 target = now + toNanoseconds(seconds);
    while (runNextDue(target))
        QCoreApplication::processEvents();
    now = qMax(now, target);
}
