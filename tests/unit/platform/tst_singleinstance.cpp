#include "singleinstance.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that takes the lock and then either ends at once without
// releasing it (a crash) or holds it until the parent closes the pipe.
pid_t childTakingTheLock(const QString &path, bool holdUntilReleased, int *readyFd)
{
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        SingleInstance instance(path);
        const char ok = instance.tryAcquire() ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        if (holdUntilReleased) {
            char c;
            n = ::read(release[0], &c, 1); // returns when the parent closes its end
        }
        ::_exit(ok == 'y' ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 'n';
    if (::read(ready[0], &ok, 1) != 1 || ok != 'y') {
        ::close(ready[0]);
        ::close(release[1]);
        return -1;
    }
    ::close(ready[0]);
    *readyFd = release[1];
    return pid;
}

int reap(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    void lockCutShortByACrashIsTakenOver_data();
    void lockCutShortByACrashIsTakenOver();
    void youngUnreadableLockIsLeftAlone();
};

void TestSingleInstance::secondCopyInTheSameProcessIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    SingleInstance first(path), second(path);
    QVERIFY(first.tryAcquire());
    QVERIFY(!second.tryAcquire());
    QVERIFY(!second.tryAcquire());
    first.release();
    QVERIFY(second.tryAcquire());
}

void TestSingleInstance::runningCopyInAnotherProcessBlocks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    int releaseFd = -1;
    const pid_t child = childTakingTheLock(path, true, &releaseFd);
    QVERIFY(child > 0);

    SingleInstance next(path);
    const bool tookIt = next.tryAcquire();
    ::close(releaseFd);
    QCOMPARE(reap(child), 0);
    QVERIFY2(!tookIt, "a second copy started while the first ran");
}

void TestSingleInstance::lockOfACopyThatDiedIsTakenOver_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: the copy ended without releasing

    QTest::addRow("ended without releasing") << 0;
    QTest::addRow("killed with SIGKILL") << int(SIGKILL);
}

void TestSingleInstance::lockOfACopyThatDiedIsTakenOver()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    int releaseFd = -1;
    const pid_t child = childTakingTheLock(path, signalNumber != 0, &releaseFd);
    QVERIFY(child > 0);
    if (signalNumber != 0)
        ::kill(child, signalNumber);
    const int status = reap(child);
    if (releaseFd >= 0)
        ::close(releaseFd);
    QCOMPARE(status, signalNumber != 0 ? 128 + signalNumber : 0);
    // The lock file is still there, naming a process that is gone.
    QVERIFY(QFile::exists(path));

    SingleInstance next(path);
    QVERIFY(next.tryAcquire());
    SingleInstance another(path);
    QVERIFY(!another.tryAcquire());
}

void TestSingleInstance::lockCutShortByACrashIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::addRow("empty file") << QByteArray();
    QTest::addRow("half a process number") << QByteArrayLiteral("12");
    QTest::addRow("garbled") << QByteArrayLiteral("\xff\xfe\n\n\n");
}

void TestSingleInstance::lockCutShortByACrashIsTakenOver()
{
    // A copy that crashed while it wrote its lock file leaves it empty or garbled.
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    file.close();

    SingleInstance next(path);
    QVERIFY(next.tryAcquire());
    SingleInstance another(path);
    QVERIFY(!another.tryAcquire());
}

void TestSingleInstance::youngUnreadableLockIsLeftAlone()
{
    // Just created and not yet written: another copy may be starting right now.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    SingleInstance next(path);
    QVERIFY(!next.tryAcquire());
    QVERIFY(QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
