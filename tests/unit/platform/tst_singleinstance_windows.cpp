#include "platform/windowssingleinstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <windows.h>

// The Windows previous-instance test: a named mutex in the session. The other copy is
// this test program started again with CORVANE_HOLD_INSTANCE set to the mutex's name.

namespace {

const char *HoldVariable = "CORVANE_HOLD_INSTANCE";
const char *HowVariable = "CORVANE_HOLD_HOW";

// Each test its own name, so that tests running at once never meet.
QString uniqueName()
{
    return QStringLiteral("Local\\corvane-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The child: takes the mutex, says so, and then holds it until its input closes, or
// ends at once without releasing it ("exit"), or is ended hard by the system ("kill").
int holdInstance()
{
    WindowsSingleInstance instance(QString::fromLocal8Bit(qgetenv(HoldVariable)));
    const bool took = instance.tryAcquire();
    std::fputs(took ? "y\n" : "n\n", stdout);
    std::fflush(stdout);
    if (!took)
        return 1;
    const QByteArray how = qgetenv(HowVariable);
    if (how == "exit")
        std::_Exit(0);
    if (how == "kill")
        ::TerminateProcess(::GetCurrentProcess(), 9);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}

// Starts the child and waits until it holds the mutex.
bool startHolder(QProcess &child, const QString &name, const QByteArray &how)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(HoldVariable), name);
    environment.insert(QString::fromLatin1(HowVariable), QString::fromLatin1(how));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted(30000) || !child.waitForReadyRead(30000))
        return false;
    return child.readLine().trimmed() == "y";
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyInTheSameProcessIsRefused();
    void runningCopyInAnotherProcessBlocks();
    void lockOfACopyThatDiedIsTakenOver_data();
    void lockOfACopyThatDiedIsTakenOver();
};

void TestSingleInstance::secondCopyInTheSameProcessIsRefused()
{
    const QString name = uniqueName();
    WindowsSingleInstance first(name), second(name), other(uniqueName());
    QVERIFY(first.tryAcquire());
    QVERIFY(first.guarded());
    QVERIFY(!second.tryAcquire());
    QVERIFY(!second.tryAcquire());
    QVERIFY(!second.guarded());
    // Another name is another program.
    QVERIFY(other.tryAcquire());
    first.release();
    QVERIFY(second.tryAcquire());
}

void TestSingleInstance::runningCopyInAnotherProcessBlocks()
{
    const QString name = uniqueName();
    QProcess child;
    QVERIFY2(startHolder(child, name, "hold"), child.readAllStandardError().constData());
    WindowsSingleInstance next(name);
    const bool tookIt = next.tryAcquire();
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!tookIt, "a second copy started while the first ran");
    // Once the first copy has ended, the next one starts.
    QVERIFY(next.tryAcquire());
}

void TestSingleInstance::lockOfACopyThatDiedIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addRow("ended without releasing") << QByteArrayLiteral("exit");
    QTest::addRow("ended by TerminateProcess") << QByteArrayLiteral("kill");
}

void TestSingleInstance::lockOfACopyThatDiedIsTakenOver()
{
    QFETCH(QByteArray, how);
    const QString name = uniqueName();
    QProcess child;
    QVERIFY2(startHolder(child, name, how), child.readAllStandardError().constData());
    // Gone already, or going.
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(30000));
    WindowsSingleInstance next(name), another(name);
    QVERIFY(next.tryAcquire());
    QVERIFY(next.guarded());
    QVERIFY(!another.tryAcquire());
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(HoldVariable))
        return holdInstance();
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance_windows.moc"
