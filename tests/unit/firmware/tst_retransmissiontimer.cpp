#include "firmware/retransmissiontimer.h"
#include "support/fakeclock.h"

#include <QList>
#include <QTest>
#include <QTimer>

// A real QTimer on a short interval, and a clock that moves only when the test moves
// it: a tick can only come once the clock has reached its deadline, so a loaded
// machine that runs the timers late cannot make a tick look early or too soon, and
// "no tick yet" holds however long the real waits take.

namespace {

constexpr int Interval = 50;
constexpr qint64 Ms = 1000000;

struct Clocked
{
    FakeClock clock;
    QTimer timer;
    RetransmissionTimer retransmission{&timer, clock};
    QList<qint64> ticks; // on `clock`
    qint64 lastStart = 0;

    Clocked()
    {
        timer.setInterval(Interval);
        QObject::connect(&retransmission, &RetransmissionTimer::timeout, &retransmission,
                         [this] { ticks.append(clock.now); });
    }
    void start()
    {
        lastStart = clock.now;
        retransmission.start();
    }
    // Moves the clock on and lets the real timers run for about as long.
    void pass(qint64 milliseconds)
    {
        clock.now += milliseconds * Ms;
        QTest::qWait(static_cast<int>(milliseconds));
    }
    // Lets the real timers run without moving the clock: nothing may become due.
    void idle(int milliseconds) { QTest::qWait(milliseconds); }
};

} // namespace

class TestRetransmissionTimer : public QObject
{
    Q_OBJECT
private slots:
    void tickComesOneIntervalAfterTheLatestStart_data();
    void tickComesOneIntervalAfterTheLatestStart();
    void ticksRepeatOncePerInterval();
    void noTickAfterStop_data();
    void noTickAfterStop();
    void haltStopsTheTimerAtOnce();
    void shorterIntervalTakesEffectWhileWaiting();
};

void TestRetransmissionTimer::tickComesOneIntervalAfterTheLatestStart_data()
{
    QTest::addColumn<QList<int>>("restartsAfterMs");
    QTest::addRow("started once") << QList<int>{};
    QTest::addRow("restarted before the first expiry") << QList<int>{30};
    // The underlying timer expires between the restarts, while a packet waits.
    QTest::addRow("restarted across expiries") << QList<int>{30, 30, 30};
    QTest::addRow("restarted like a transfer") << QList<int>(40, 2);
}

void TestRetransmissionTimer::tickComesOneIntervalAfterTheLatestStart()
{
    QFETCH(QList<int>, restartsAfterMs);
    Clocked c;
    c.start();
    for (int wait : restartsAfterMs) {
        c.pass(wait);
        QVERIFY2(c.ticks.isEmpty(), "a tick while the packets were answered in time");
        c.retransmission.stop();
        c.start();
    }
    c.pass(Interval - 1);
    c.idle(2 * Interval);
    QVERIFY2(c.ticks.isEmpty(), "a tick before the latest start's deadline");
    c.clock.now = c.lastStart + Interval * Ms;
    QTRY_COMPARE_WITH_TIMEOUT(c.ticks.size(), 1, 5000);
    QCOMPARE(c.ticks[0] - c.lastStart, Interval * Ms);
}

void TestRetransmissionTimer::ticksRepeatOncePerInterval()
{
    // Restarted before the first expiry: the first tick waits out the remainder, the
    // later ones must keep the new phase.
    Clocked c;
    c.start();
    c.pass(30);
    c.retransmission.stop();
    c.start();
    for (int k = 1; k <= 3; ++k) {
        c.clock.now = c.lastStart + (k * Interval - 1) * Ms;
        c.idle(2 * Interval);
        QVERIFY2(c.ticks.size() == k - 1, qPrintable(QStringLiteral("tick %1 came early").arg(k)));
        c.clock.now = c.lastStart + k * Interval * Ms;
        QTRY_COMPARE_WITH_TIMEOUT(c.ticks.size(), k, 5000);
    }
    QVERIFY(c.retransmission.waiting());
}

void TestRetransmissionTimer::noTickAfterStop_data()
{
    QTest::addColumn<int>("stopAfterMs");
    QTest::addRow("at once") << 0;
    QTest::addRow("before the expiry") << 20;
    // Restarted at 30 ms, the underlying timer has expired at 50 ms and the rest of the
    // wait runs on a second timer.
    QTest::addRow("while the remainder runs") << 60;
}

void TestRetransmissionTimer::noTickAfterStop()
{
    QFETCH(int, stopAfterMs);
    Clocked c;
    c.start();
    if (stopAfterMs > 30) {
        c.pass(30);
        c.start();
        c.pass(stopAfterMs - 30);
    } else if (stopAfterMs > 0) {
        c.pass(stopAfterMs);
    }
    c.retransmission.stop();
    QVERIFY(!c.retransmission.waiting());
    c.pass(4 * Interval);
    QVERIFY(c.ticks.isEmpty());
    // Idle, the underlying timer winds down by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!c.timer.isActive(), 5000);
}

void TestRetransmissionTimer::haltStopsTheTimerAtOnce()
{
    Clocked c;
    c.start();
    QVERIFY(c.timer.isActive());
    QCOMPARE(c.timer.interval(), Interval);
    c.retransmission.halt();
    QVERIFY(!c.timer.isActive());
    QVERIFY(!c.retransmission.waiting());
    c.pass(3 * Interval);
    QVERIFY(c.ticks.isEmpty());
}

void TestRetransmissionTimer::shorterIntervalTakesEffectWhileWaiting()
{
    Clocked c;
    c.timer.setInterval(60000);
    c.start();
    c.timer.setInterval(Interval);
    c.clock.now += Interval * Ms;
    QTRY_COMPARE_WITH_TIMEOUT(c.ticks.size(), 1, 5000);
    QCOMPARE(c.ticks[0] - c.lastStart, Interval * Ms);
    // The owner's interval stays what the owner set.
    QCOMPARE(c.timer.interval(), Interval);
}

QTEST_GUILESS_MAIN(TestRetransmissionTimer)
#include "tst_retransmissiontimer.moc"
