#include "shell/paintthrottle.h"
#include "support/fakeclock.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

// Repaints of a window while a search lists its bursts: at most one per interval, the
// one held back comes at the interval's end, and repaints no listing asked for pass.
class TestPaintThrottle : public QObject
{
    Q_OBJECT
private slots:
    void holdsRepaintsOfBurstsListedWithinTheInterval_data();
    void holdsRepaintsOfBurstsListedWithinTheInterval();
    void theHeldRepaintComesAtTheIntervalsEnd();
};

namespace {

class CountingWidget : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// Runs the posted events, a repaint among them, without waiting on any timer.
void runPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

void TestPaintThrottle::holdsRepaintsOfBurstsListedWithinTheInterval_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<double>("sincePaint");
    QTest::addColumn<bool>("held");
    QTest::addRow("burst within the interval") << true << 0.005 << true;
    QTest::addRow("burst just inside") << true << 0.0159 << true;
    QTest::addRow("burst after the interval") << true << 0.016 << false;
    QTest::addRow("no listing: a hover, a click") << false << 0.001 << false;
}

void TestPaintThrottle::holdsRepaintsOfBurstsListedWithinTheInterval()
{
    QFETCH(bool, listed);
    QFETCH(double, sincePaint);
    QFETCH(bool, held);
    FakeClock clock;
    CountingWidget window;
    PaintThrottle throttle(&window, clock);
    window.resize(80, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A first repaint through the window's request, so that the throttle knows when it ran.
    window.update();
    runPosted();
    const int paintsBefore = window.paints;
    QVERIFY(paintsBefore > 0);

    clock.advance(sincePaint);
    if (listed)
        throttle.listed();
    window.update();
    runPosted();
    QCOMPARE(window.paints, held ? paintsBefore : paintsBefore + 1);
    QCOMPARE(throttle.held(), held ? 1 : 0);
}

void TestPaintThrottle::theHeldRepaintComesAtTheIntervalsEnd()
{
    FakeClock clock;
    CountingWidget window;
    PaintThrottle throttle(&window, clock);
    window.resize(80, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.update();
    runPosted();
    const int paintsBefore = window.paints;

    // Three bursts within the interval: one repaint held, none lost.
    for (int burst = 0; burst < 3; ++burst) {
        clock.advance(0.002);
        throttle.listed();
        window.update();
        runPosted();
    }
    QCOMPARE(window.paints, paintsBefore);
    QCOMPARE(throttle.held(), 1);
    // The fake clock stands still; the release is the throttle's own timer.
    QTRY_COMPARE_WITH_TIMEOUT(window.paints, paintsBefore + 1, 10000);
    // Once released, the next burst's repaint waits again only within a new interval.
    clock.advance(0.02);
    throttle.listed();
    window.update();
    runPosted();
    QCOMPARE(window.paints, paintsBefore + 2);
}

QTEST_MAIN(TestPaintThrottle)
#include "tst_paintthrottle.moc"
