#include "retransmissiontimer.h"

#include <QElapsedTimer>
#include <QList>
#include <QTest>
#include <QTimer>

// Real timers on short intervals. Only lower bounds are checked: a loaded machine may
// deliver a tick late, never early.

namespace {

constexpr int Interval = 50;
constexpr qint64 NanosecondsPerMillisecond = 1000000;

struct Clocked
{
    QTimer timer;
    RetransmissionTimer retransmission{&timer};
    QElapsedTimer clock;
    QList<qint64> ticks; // nanoseconds on `clock`
    qint64 lastStart = 0;

    Clocked()
    {
        timer.setInterval(Interval);
        clock.start();
        QObject::connect(&retransmission, &RetransmissionTimer::timeout, &retransmission,
                         [this] { ticks.append(clock.nsecsElapsed()); });
    }
    void start()
    {
        lastStart = clock.nsecsElapsed();
        retransmission.start();
    }
    qint64 sinceLastStart(qsizetype tick) const { return ticks.at(tick) - lastStart; }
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
        QTest::qWait(wait);
        QVERIFY2(c.ticks.isEmpty(), "a tick while the packets were answered in time");
        c.retransmission.stop();
        c.start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(c.ticks.size(), 1, 5000);
    QVERIFY2(c.sinceLastStart(0) >= Interval * NanosecondsPerMillisecond,
             qPrintable(QStringLiteral("tick %1 ms after the latest start")
                            .arg(double(c.sinceLastStart(0)) / NanosecondsPerMillisecond)));
}

void TestRetransmissionTimer::ticksRepeatOncePerInterval()
{
    // Restarted before the first expiry: the first tick waits out the remainder, the
    // later ones must keep the new phase.
    Clocked c;
    c.start();
    QTest::qWait(30);
    c.retransmission.stop();
    c.start();
    QTRY_COMPARE_WITH_TIMEOUT(c.ticks.size(), 3, 5000);
    for (int k = 0; k < 3; ++k)
        QVERIFY2(c.sinceLastStart(k) >= (k + 1) * Interval * NanosecondsPerMillisecond,
                 qPrintable(QStringLiteral("tick %1 came %2 ms after the start")
                                .arg(k + 1)
                                .arg(double(c.sinceLastStart(k)) / NanosecondsPerMillisecond)));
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
        QTest::qWait(30);
        c.start();
        QTest::qWait(stopAfterMs - 30);
    } else if (stopAfterMs > 0) {
        QTest::qWait(stopAfterMs);
    }
    c.retransmission.stop();
    QVERIFY(!c.retransmission.waiting());
    QTest::qWait(4 * Interval);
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
    QTest::qWait(3 * Interval);
    QVERIFY(c.ticks.isEmpty());
}

void TestRetransmissionTimer::shorterIntervalTakesEffectWhileWaiting()
{
    Clocked c;
    c.timer.setInterval(60000);
    c.start();
    c.timer.setInterval(Interval);
    QTRY_COMPARE_WITH_TIMEOUT(c.ticks.size(), 1, 5000);
    QVERIFY(c.sinceLastStart(0) >= Interval * NanosecondsPerMillisecond);
    // The owner's interval stays what the owner set.
    QCOMPARE(c.timer.interval(), Interval);
}

QTEST_GUILESS_MAIN(TestRetransmissionTimer)
#include "tst_retransmissiontimer.moc"
