#include "firmware/adaptiveretransmission.h"
#include "firmware/roundtripestimator.h"
#include "firmware/tftpupload.h"
#include "support/fakeclock.h"
#include "support/testwire.h"

#include <QList>
#include <QTest>

namespace {

constexpr qint64 Ms = 1'000'000;

using TestWire::ack;

} // namespace

class TestAdaptiveRetransmission : public QObject
{
    Q_OBJECT
private slots:
    void estimator_data();
    void estimator();
    void backOffDoublesUpToOneSecond();
    void waitFollowsTheRoundTrip();
    void resentPacketGivesNoSample();
    void givesUpFiveSecondsAfterProgress();
    void repeatedAcksDoNotHoldOffTheTimeOut();
    void seededWaits_data();
    void seededWaits();
    void confirmationLastsTwiceTheFirstAnswer();
    void restartedRequestWaitsTheCeiling();
};

void TestAdaptiveRetransmission::estimator_data()
{
    QTest::addColumn<QList<qint64>>("samples"); // milliseconds
    QTest::addColumn<qint64>("smoothed");       // nanoseconds
    QTest::addColumn<qint64>("timeout");
    QTest::addRow("none yet: one second") << QList<qint64>{} << qint64(0) << qint64(1000 * Ms);
    // SRTT = R, RTTVAR = R/2, RTO = R + 4 R/2.
    QTest::addRow("first sample 100 ms") << QList<qint64>{100} << qint64(100 * Ms) << qint64(300 * Ms);
    QTest::addRow("fast link: the 1 ms floor") << QList<qint64>{0, 0, 0} << qint64(0) << qint64(1 * Ms);
    // SRTT 1, RTTVAR 0.5, 0.375, 0.28125: RTO = 1 + 4 * 0.28125.
    QTest::addRow("1 ms round trips") << QList<qint64>{1, 1, 1} << qint64(1 * Ms) << qint64(2'125'000);
    QTest::addRow("slow link: the one-second ceiling")
        << QList<qint64>{900} << qint64(900 * Ms) << qint64(1000 * Ms);
    // 80 then 160: RTTVAR = (3*40 + 80)/4 = 50, SRTT = (7*80 + 160)/8 = 90, RTO = 290.
    QTest::addRow("two samples") << QList<qint64>{80, 160} << qint64(90 * Ms) << qint64(290 * Ms);
}

void TestAdaptiveRetransmission::estimator()
{
    QFETCH(QList<qint64>, samples);
    QFETCH(qint64, smoothed);
    QFETCH(qint64, timeout);
    RoundTripEstimator e;
    for (qint64 s : samples)
        e.sample(s * Ms);
    QCOMPARE(e.smoothed(), smoothed);
    QCOMPARE(e.timeout(), timeout);
}

void TestAdaptiveRetransmission::backOffDoublesUpToOneSecond()
{
    RoundTripEstimator e;
    e.sample(1 * Ms);
    // 1 ms + 4 * 0.5 ms.
    QCOMPARE(e.timeout(), 3 * Ms);
    QList<qint64> waits;
    for (int i = 0; i < 9; ++i) {
        e.backOff();
        waits.append(e.timeout() / Ms);
    }
    QCOMPARE(waits, (QList<qint64>{6, 12, 24, 48, 96, 192, 384, 768, 1000}));
    // A fresh sample sets the time-out from the estimate again: 1 ms + 4 * 0.375 ms.
    e.sample(1 * Ms);
    QCOMPARE(e.timeout(), 2'500'000);
}

void TestAdaptiveRetransmission::waitFollowsTheRoundTrip()
{
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    int ticks = 0;
    connect(&r, &RetransmissionPolicy::timeout, this, [&] { ++ticks; });
    // The write request waits the full second; its answer after 2 ms is the first sample.
    r.start();
    QCOMPARE(r.deadline() - clock.now, 1000 * Ms);
    clock.now += 2 * Ms;
    r.stop();
    QCOMPARE(r.estimator().smoothed(), 2 * Ms);
    r.start();
    QCOMPARE(r.deadline() - clock.now, 6 * Ms);
    // No tick before the deadline, one at it.
    clock.now += 5 * Ms;
    r.expire();
    QCOMPARE(ticks, 0);
    clock.now += 1 * Ms;
    r.expire();
    QCOMPARE(ticks, 1);
    QCOMPARE(r.deadline() - clock.now, 12 * Ms);
}

void TestAdaptiveRetransmission::resentPacketGivesNoSample()
{
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    r.start();
    clock.now += 2 * Ms;
    r.stop();
    r.start();
    clock.now += 6 * Ms;
    r.expire(); // resent
    // The answer may be to either copy: it tells nothing about the round trip.
    clock.now += 400 * Ms;
    r.stop();
    QCOMPARE(r.estimator().smoothed(), 2 * Ms);
    // The backed-off wait holds for the next packet until a clean sample comes.
    r.start();
    QCOMPARE(r.deadline() - clock.now, 12 * Ms);
}

void TestAdaptiveRetransmission::givesUpFiveSecondsAfterProgress()
{
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    QList<qint64> tickTimes;
    connect(&r, &RetransmissionPolicy::timeout, this, [&] { tickTimes.append(clock.now); });
    r.start();
    clock.now += 1 * Ms;
    r.stop();
    const qint64 sent = clock.now;
    r.start();
    for (int i = 0; i < 100 && (tickTimes.isEmpty() || !r.givesUp(tickTimes.size())); ++i) {
        clock.now = r.deadline();
        r.expire();
    }
    // 3, 6, 12 ... 768 ms apart, then once a second, and the last tick exactly at 5 s.
    QList<qint64> offsets;
    for (qint64 t : tickTimes)
        offsets.append((t - sent) / Ms);
    QCOMPARE(offsets, (QList<qint64>{3, 9, 21, 45, 93, 189, 381, 765, 1533, 2533, 3533, 4533, 5000}));
    QVERIFY(r.givesUp(tickTimes.size()));
}

void TestAdaptiveRetransmission::repeatedAcksDoNotHoldOffTheTimeOut()
{
    // The machine with this policy: a device that only repeats its previous
    // acknowledgement ends in the time-out five seconds after the last progress.
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    TftpUpload upload;
    upload.setRetransmissionPolicy(&r);
    int sent = 0;
    bool timedOut = false;
    connect(&upload, &TftpUpload::packetReady, this, [&] { ++sent; });
    connect(&upload, &TftpUpload::timerStartRequested, &r, &RetransmissionPolicy::start);
    connect(&upload, &TftpUpload::timerStopRequested, &r, &RetransmissionPolicy::stop);
    connect(&r, &RetransmissionPolicy::timeout, &upload, &TftpUpload::HandleTick);
    connect(&upload, &TftpUpload::UploadTimedOut, this, [&] { timedOut = true; });
    QVERIFY(upload.StartUpload(QByteArray(5000, 'x'), QStringLiteral("10.0.0.2")));
    upload.HandleDatagram(ack(0), QStringLiteral("10.0.0.2"), 4000);
    clock.now += 1 * Ms;
    upload.HandleDatagram(ack(1), QStringLiteral("10.0.0.2"), 4000);
    const qint64 progress = clock.now;
    const int sentAtProgress = sent;
    for (int i = 0; i < 1000 && !timedOut; ++i) {
        clock.now += 100 * Ms;
        upload.HandleDatagram(ack(1), QStringLiteral("10.0.0.2"), 4000);
        r.expire();
    }
    QVERIFY(timedOut);
    QVERIFY(clock.now - progress >= AdaptiveRetransmission::TimeOut);
    QVERIFY(clock.now - progress <= AdaptiveRetransmission::TimeOut + 100 * Ms);
    // Only the timer resent: far fewer sends than the 50 repeats.
    QVERIFY2(sent - sentAtProgress <= 15, qPrintable(QString::number(sent - sentAtProgress)));
}

void TestAdaptiveRetransmission::seededWaits_data()
{
    QTest::addColumn<qint64>("roundTrip"); // ms from the search; -1: no search
    QTest::addColumn<qint64>("request");   // the write request's first wait, ms
    QTest::addColumn<qint64>("again");     // after one resend
    QTest::addColumn<qint64>("data");      // the first data packet after a resent request
    QTest::addRow("no search: today's second") << qint64(-1) << qint64(1000) << qint64(1000) << qint64(1000);
    // The seed's time-out is 2 + 4 * 1 = 6 ms; the request waits at least the floor.
    QTest::addRow("2 ms: the request's floor") << qint64(2) << qint64(200) << qint64(400) << qint64(6);
    QTest::addRow("loopback, 0 ms") << qint64(0) << qint64(200) << qint64(400) << qint64(1);
    QTest::addRow("100 ms: 3 round trips") << qint64(100) << qint64(300) << qint64(600) << qint64(300);
    QTest::addRow("600 ms: the ceiling") << qint64(600) << qint64(1000) << qint64(1000) << qint64(1000);
}

void TestAdaptiveRetransmission::seededWaits()
{
    QFETCH(qint64, roundTrip);
    QFETCH(qint64, request);
    QFETCH(qint64, again);
    QFETCH(qint64, data);
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    int ticks = 0;
    connect(&r, &RetransmissionPolicy::timeout, this, [&] { ++ticks; });
    r.seed(roundTrip < 0 ? std::nullopt : std::optional<qint64>(roundTrip * Ms));
    const qint64 sent = clock.now;
    r.start();
    QCOMPARE((r.deadline() - sent) / Ms, request);
    clock.now = r.deadline() - 1;
    r.expire();
    QCOMPARE(ticks, 0);
    clock.now = r.deadline();
    r.expire();
    QCOMPARE(ticks, 1);
    QCOMPARE((r.deadline() - clock.now) / Ms, again);
    // Answered after the resend: no sample (Karn), and block 1 waits the seed's time-out.
    clock.now += 1 * Ms;
    r.stop();
    QCOMPARE(r.estimator().smoothed(), 0);
    r.start();
    QCOMPARE((r.deadline() - clock.now) / Ms, data);
    // Its clean answer is the first sample: the seed is forgotten.
    clock.now += 4 * Ms;
    r.stop();
    QCOMPARE(r.estimator().smoothed(), 4 * Ms);
    QCOMPARE(r.estimator().timeout(), 12 * Ms);
}

void TestAdaptiveRetransmission::confirmationLastsTwiceTheFirstAnswer()
{
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    int ticks = 0;
    connect(&r, &RetransmissionPolicy::timeout, this, [&] { ++ticks; });
    r.seed(2 * Ms);
    const qint64 first = clock.now;
    r.start();
    clock.now = r.deadline(); // 200 ms: the request again
    r.expire();
    QCOMPARE(ticks, 1);
    clock.now = first + 210 * Ms; // the first answer
    r.stop();
    clock.now = first + 250 * Ms; // the final acknowledgement
    r.startConfirmation();
    // A server that the second copy (at 200 ms) started may take as long as the answer
    // took after the first copy, and as long again.
    QCOMPARE(r.deadline(), first + 200 * Ms + 2 * 210 * Ms);
    clock.now = r.deadline() - 1;
    r.expire();
    QCOMPARE(ticks, 1);
    clock.now = r.deadline();
    r.expire();
    QCOMPARE(ticks, 2);
    QVERIFY(!r.waiting());
    // One tick only.
    clock.now += 5000 * Ms;
    r.expire();
    QCOMPARE(ticks, 2);

    // Unseeded, the request waited the full second: the confirmation ends at once.
    AdaptiveRetransmission plain(clock);
    int plainTicks = 0;
    connect(&plain, &RetransmissionPolicy::timeout, this, [&] { ++plainTicks; });
    const qint64 sent = clock.now;
    plain.start();
    clock.now = plain.deadline();
    plain.expire();
    clock.now = sent + 1010 * Ms;
    plain.stop();
    plain.startConfirmation();
    QCOMPARE(plain.deadline(), clock.now);
    plain.expire();
    QCOMPARE(plainTicks, 2);
}

void TestAdaptiveRetransmission::restartedRequestWaitsTheCeiling()
{
    FakeClock clock;
    AdaptiveRetransmission r(clock);
    r.seed(2 * Ms);
    r.start();
    clock.now += 1 * Ms;
    r.stop();
    r.start();
    QCOMPARE(r.deadline() - clock.now, 3 * Ms);
    // A second server showed up: the fresh request waits as long as one to an untimed device.
    r.restartRequest();
    r.start();
    QCOMPARE(r.deadline() - clock.now, RoundTripEstimator::Ceiling);
    QCOMPARE(r.requestTimeout(), RoundTripEstimator::Ceiling);
}

QTEST_GUILESS_MAIN(TestAdaptiveRetransmission)
#include "tst_adaptiveretransmission.moc"
