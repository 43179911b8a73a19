#include "eventwait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cmath>

bool waitUntil(double seconds, const std::function<bool()> &done)
{
    const qint64 ms = seconds > 0 ? static_cast<qint64>(std::ceil(seconds * 1000.0)) : 0;
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // The timer only wakes the loop at the deadline; events wake it before that.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(ms));
    // A timer may fire a little before the deadline (Windows rounds timers to its tick):
    // then it is set again for the rest, or nothing would wake the loop any more.
    QObject::connect(&wake, &QTimer::timeout, &wake, [&wake, &deadline] {
        if (!deadline.hasExpired())
            wake.start(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    });
    // Qt's Windows event loop delivers posted events (a timer's callback among them)
    // without counting them as work, and goes on to sleep until the next window
    // message: just before it sleeps, the wait checks again and ends the call itself.
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    QMetaObject::Connection check;
    if (dispatcher)
        check = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                                 [dispatcher, &done, &deadline] {
                                     if ((done && done()) || deadline.hasExpired())
                                         dispatcher->interrupt();
                                 });
    bool result = false;
    for (;;) {
        if (done && done()) {
            result = true;
            break;
        }
        if (deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    QObject::disconnect(check);
    return result;
}

void delay(double seconds)
{
    waitUntil(seconds, nullptr);
}
