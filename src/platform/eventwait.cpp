/*
 * Waits by running the calling thread's event loop: waitUntil tests its condition, then the
 * deadline, then sleeps until something is dispatched. delay is the same wait with no condition,
 * so only the deadline ends it.
 */
#include "eventwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

bool waitUntil(double seconds, const std::function<bool()> &done)
{
    // Rounding up keeps a short wait from vanishing: 0.0004 s gives 1 ms. Zero or negative seconds
    // give 0, and the condition is still tested once before the deadline.
    const qint64 ms = seconds > 0 ? static_cast<qint64>(std::ceil(seconds * 1000.0)) : 0;
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // The timer only wakes the loop at the deadline; events wake it before that.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(ms));
    for (;;) {
        if (done && done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

void delay(double seconds)
{
    waitUntil(seconds, nullptr);
}
