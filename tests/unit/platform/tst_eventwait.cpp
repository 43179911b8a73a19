#include "platform/eventwait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// The waits keep the event loop running and end by a monotonic clock. Only lower
// bounds of elapsed time are checked: a wait must never end early.

class TestEventWait : public QObject
{
    Q_OBJECT

private slots:
    void delayLastsAtLeastItsTime_data();
    void delayLastsAtLeastItsTime();
    void eventsRunDuringTheDelay();
    void waitUntilReturnsOnceDone();
    void waitUntilGivesUpAtTheDeadline();
    void waitUntilAlreadyDone();
    void nestedWaitsEachKeepTheirDeadline();
};

void TestEventWait::delayLastsAtLeastItsTime_data()
{
    QTest::addColumn<double>("seconds");

    QTest::addRow("zero") << 0.0;
    QTest::addRow("negative") << -1.0;
    QTest::addRow("a progress step, 0.2 s") << 0.2;
    QTest::addRow("a fraction of a millisecond") << 0.0004;
}

void TestEventWait::delayLastsAtLeastItsTime()
{
    QFETCH(double, seconds);
    QElapsedTimer clock;
    clock.start();
    delay(seconds);
    QVERIFY2(clock.nsecsElapsed() >= qint64(seconds * 1e9),
             qPrintable(QStringLiteral("ended after %1 ns").arg(clock.nsecsElapsed())));
}

void TestEventWait::eventsRunDuringTheDelay()
{
    int timerShots = 0;
    bool queuedCallRan = false;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] { ++timerShots; });
    timer.start();
    QMetaObject::invokeMethod(
        this, [&] { queuedCallRan = true; }, Qt::QueuedConnection);

    delay(0.15);
    QVERIFY(queuedCallRan);
    QVERIFY2(timerShots >= 2, qPrintable(QString::number(timerShots)));
}

void TestEventWait::waitUntilReturnsOnceDone()
{
    bool done = false;
    QTimer::singleShot(20, this, [&] { done = true; });
    QElapsedTimer clock;
    clock.start();
    // The deadline is far away: only `done` can end this wait with true.
    QVERIFY(waitUntil(60.0, [&] { return done; }));
    QVERIFY(done);
    QVERIFY(clock.elapsed() >= 19);
}

void TestEventWait::waitUntilGivesUpAtTheDeadline()
{
    int checks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.start();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!waitUntil(0.1, [&] {
        ++checks;
        return false;
    }));
    QVERIFY(clock.nsecsElapsed() >= 100'000'000);
    // `done` was asked again after events, not once only.
    QVERIFY2(checks >= 2, qPrintable(QString::number(checks)));
}

void TestEventWait::waitUntilAlreadyDone()
{
    int checks = 0;
    QVERIFY(waitUntil(60.0, [&] {
        ++checks;
        return true;
    }));
    QCOMPARE(checks, 1);
}

void TestEventWait::nestedWaitsEachKeepTheirDeadline()
{
    // A wait that runs inside another (an event handler that waits) ends by its own
    // deadline, and the outer wait still lasts its full time afterwards.
    QElapsedTimer outer;
    qint64 innerStart = -1, innerEnd = -1;
    QTimer::singleShot(10, this, [&] {
        innerStart = outer.nsecsElapsed();
        delay(0.05);
        innerEnd = outer.nsecsElapsed();
    });
    outer.start();
    delay(0.1);
    const qint64 total = outer.nsecsElapsed();
    QVERIFY(innerStart >= 0);
    QVERIFY(innerEnd - innerStart >= 50'000'000);
    QVERIFY(total >= 100'000'000);
}

QTEST_GUILESS_MAIN(TestEventWait)
#include "tst_eventwait.moc"
