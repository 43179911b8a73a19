/*
 * Checks that one user can run only one copy of the program, that the lock of a dead copy does not
 * block the next start, and that files left by other users are not mistaken for a running copy.
 * Real child processes play the other copies: they take the lock, report through one pipe and wait
 * on a second until the parent closes it. Tests with two local users need root, because the
 * children change their user id. Locks live in temporary folders, and the default-path tests
 * redirect the environment there too.
 */
#include "platform/singleinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that takes the lock and then either ends at once without
// releasing it (a crash) or holds it until the parent closes the pipe.
pid_t childTakingTheLock(const QString &path, bool holdUntilReleased, int *readyFd)
{
    // The first pipe carries the child's one-byte answer, the second keeps it waiting. On success
    // the caller gets the write end of the second through readyFd and has to close it, even when
    // the child did not wait.
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // The child leaves through _exit(), which runs no destructors, so this object never
        // releases its lock. That is what makes the ending look like a crash.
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
    // Starts as a refusal. The parent has closed its own write end, so a child that dies before
    // answering gives an end of file here instead of a read that blocks forever.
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

// Waits for the child and folds both kinds of ending into one number as a shell does: the exit
// code, or 128 plus the signal, so SIGKILL (9) gives 137.
int reap(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        // A null array means the variable is to be unset. An empty but non-null one would set it
        // to an empty value, which is a different case.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // The old value alone is not enough: qgetenv() returns an empty array both for an unset
        // variable and for an empty one.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. The callers pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// The full mode with the file type bits, or 0 when there is nothing at the path. lstat() looks at
// a link itself, so a link to a folder does not pass for a folder.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Two throwaway users for the tests that need another user than us: uids that no
// account uses, entered with setresuid in a child process.
QList<uid_t> unusedUids(int count)
{
    // May return fewer than asked for when the range has too few free numbers. The callers check
    // the size and skip.
    QList<uid_t> uids;
    for (uid_t uid = 61000; uid < 62000 && uids.size() < count; ++uid) {
        // The number must be free as a group too, because becomeUser() uses it for both.
        if (::getpwuid(uid) == nullptr && ::getgrgid(uid) == nullptr)
            uids.append(uid);
    }
    return uids;
}

bool becomeUser(uid_t uid)
{
    // The order matters: the groups go first and the user id last, since changing the groups takes
    // the root rights that the last call gives up. Setting the real, effective and saved ids
    // together leaves no way back to root.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// Runs step as another user in a child process; true when it returned true.
bool runAs(uid_t uid, const std::function<bool()> &step)
{
    // The step works on the child's copy of memory, so nothing it assigns reaches the parent. Only
    // its true or false comes back, as exit code 0 or 1.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(becomeUser(uid) && step() ? 0 : 1);
    return pid > 0 && reap(pid) == 0;
}

// A copy of the program's start as another user: the lock at path, or at the default
// path with the runtime directory unset and the temporary folder at tmp. It answers
// "refused", "guarded" or "unguarded" and the lock path, and while hold it keeps
// running until finish().
struct Copy
{
    // The -1 values mark a copy that was never started: finish() then closes nothing, waits for
    // nobody and returns -1.
    pid_t pid = -1;
    int releaseFd = -1;
    QByteArray answer;
    QString lockPath;
};

Copy startCopy(uid_t uid, const QString &tmp, const QString &path, bool hold)
{
    Copy copy;
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return copy;
    copy.pid = ::fork();
    if (copy.pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Has to come before the lock path is worked out, because the default path carries the
        // number of the current user. On failure the child sends no line and the parent is left
        // with an empty answer.
        if (!becomeUser(uid))
            ::_exit(2);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", QFile::encodeName(tmp).constData(), 1);
        const QString lockPath = path.isEmpty() ? SingleInstance::defaultLockPath() : path;
        SingleInstance instance(lockPath);
        const bool started = instance.tryAcquire();
        // guarded() is asked only after a start that succeeded. A copy may start without holding a
        // lock, so the two successes are told apart.
        const QByteArray line = QByteArray(!started             ? "refused"
                                           : instance.guarded() ? "guarded"
                                                                : "unguarded") +
                                ' ' + QFile::encodeName(lockPath) + '\n';
        [[maybe_unused]] ssize_t n = ::write(ready[1], line.constData(), size_t(line.size()));
        if (hold) {
            char c;
            n = ::read(release[0], &c, 1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    QByteArray line;
    char c;
    // Reads up to the newline and not to the end of the file: a copy that holds keeps its end of
    // the pipe open, and waiting for the end would never finish.
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        line.append(c);
    ::close(ready[0]);
    copy.releaseFd = release[1];
    // The answer words contain no space, so the first one is the separator and a path with spaces
    // stays whole.
    const qsizetype space = line.indexOf(' ');
    copy.answer = line.left(space);
    copy.lockPath = QFile::decodeName(line.mid(space + 1));
    return copy;
}

// Ends a held copy and returns its exit code. Closing the pipe must come before the wait, as the
// child sits in read() until then. The descriptor is reset so that a second call cannot close a
// number used by something else by now.
int finish(Copy &copy)
{
    if (copy.releaseFd >= 0)
        ::close(copy.releaseFd);
    copy.releaseFd = -1;
    return copy.pid > 0 ? reap(copy.pid) : -1;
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
    void privateFolderIsMadeForThisUserOnly();
    void privateFolderRefusesWhatOthersCanReach_data();
    void privateFolderRefusesWhatOthersCanReach();
    void defaultLockNeverInASharedFolder_data();
    void defaultLockNeverInASharedFolder();
    void anotherUsersLockIsNeverARunningCopy_data();
    void anotherUsersLockIsNeverARunningCopy();
    void twoUsersRunOneCopyEach();
};

void TestSingleInstance::secondCopyInTheSameProcessIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    // Two objects on one path stand for two copies, so the lock must also hold between objects of
    // the same process.
    SingleInstance first(path), second(path);
    QVERIFY(first.tryAcquire());
    QVERIFY(!second.tryAcquire());
    // Asked again because a refused attempt must leave the first copy's lock in place.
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
    // Only stored for now. A failing QVERIFY leaves the function at once, and the child would
    // still be waiting on its pipe.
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
    // For a signal the child has to be alive and holding when it is hit, so it waits. For 0 it
    // ends by itself right after taking the lock.
    const pid_t child = childTakingTheLock(path, signalNumber != 0, &releaseFd);
    QVERIFY(child > 0);
    if (signalNumber != 0)
        ::kill(child, signalNumber);
    const int status = reap(child);
    if (releaseFd >= 0)
        ::close(releaseFd);
    // Confirms that the child ended the way the row says: 0 for the plain exit, 128 + 9 = 137 for
    // SIGKILL.
    QCOMPARE(status, signalNumber != 0 ? 128 + signalNumber : 0);
    // The lock file is still there, naming a process that is gone.
    QVERIFY(QFile::exists(path));

    SingleInstance next(path);
    QVERIFY(next.tryAcquire());
    SingleInstance another(path);
    // Taking over has to leave a valid lock behind, not just remove the stale one.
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
    // Written out before the time is set: data still in the buffer would reach the file later and
    // make it look new again.
    QVERIFY(file.flush());
    // One minute old, so the file no longer counts as one that a starting copy has just created.
    // youngUnreadableLockIsLeftAlone() has the same empty file without this step and expects a
    // refusal.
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
    // The refused copy must not delete the file either, since its owner may be about to write it.
    QVERIFY(QFile::exists(path));
}

void TestSingleInstance::privateFolderIsMadeForThisUserOnly()
{
    QTemporaryDir base;
    const QString folder = SingleInstance::privateFolder(base.path());
    QCOMPARE(folder, base.filePath(QStringLiteral("corvane-ap-utility-%1").arg(::geteuid())));
    QVERIFY(S_ISDIR(modeOf(folder)));
    // The mask drops the file type and keeps the permissions along with the setuid, setgid and
    // sticky bits, so the folder must be exactly 0700.
    QCOMPARE(modeOf(folder) & 07777, mode_t(0700));
    // Found again by the next start.
    QCOMPARE(SingleInstance::privateFolder(base.path()), folder);
}

void TestSingleInstance::privateFolderRefusesWhatOthersCanReach_data()
{
    QTest::addColumn<QString>("kind");

    QTest::addRow("open to the group") << QStringLiteral("0750");
    QTest::addRow("open to everyone") << QStringLiteral("0777");
    // The target belongs to us and is 0700, so only the link itself can be the reason for
    // refusing.
    QTest::addRow("a link to a folder of ours") << QStringLiteral("link");
    QTest::addRow("a file") << QStringLiteral("file");
}

void TestSingleInstance::privateFolderRefusesWhatOthersCanReach()
{
    QFETCH(QString, kind);
    QTemporaryDir base;
    const QString name = base.filePath(QStringLiteral("corvane-ap-utility-%1").arg(::geteuid()));
    const QByteArray path = QFile::encodeName(name);
    if (kind == QLatin1String("link")) {
        const QString target = base.filePath(QStringLiteral("elsewhere"));
        QVERIFY(::mkdir(QFile::encodeName(target).constData(), 0700) == 0);
        QVERIFY(::symlink(QFile::encodeName(target).constData(), path.constData()) == 0);
    } else if (kind == QLatin1String("file")) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(::mkdir(path.constData(), 0700) == 0);
        // mkdir() reduces the mode by the umask: with 022, 0777 would become 0755. chmod() sets
        // exactly what the row asks for.
        QVERIFY(::chmod(path.constData(), mode_t(kind.toUInt(nullptr, 8))) == 0);
    }
    // An empty result is the refusal. The folder is not repaired or replaced, and no other name is
    // tried.
    QCOMPARE(SingleInstance::privateFolder(base.path()), QString());
}

void TestSingleInstance::defaultLockNeverInASharedFolder_data()
{
    QTest::addColumn<QString>("runtime"); // "": unset; otherwise the folder's mode or "missing"
    QTest::addColumn<bool>("usesRuntime");

    QTest::addRow("runtime directory of ours") << QStringLiteral("0700") << true;
    QTest::addRow("no runtime directory") << QString() << false;
    QTest::addRow("runtime directory open to everyone") << QStringLiteral("1777") << false;
    QTest::addRow("runtime directory missing") << QStringLiteral("missing") << false;
}

void TestSingleInstance::defaultLockNeverInASharedFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, usesRuntime);
    QTemporaryDir tmp, runtimeBase;
    // World-writable with the sticky bit, as a shared temporary folder usually is.
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0);
    const QString runtimeDir = runtimeBase.filePath(QStringLiteral("run"));
    if (!runtime.isEmpty() && runtime != QLatin1String("missing")) {
        QVERIFY(::mkdir(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), mode_t(runtime.toUInt(nullptr, 8))) == 0);
    }
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    // The environment has to be in place before the default path is asked for. The empty row
    // passes a null array and so unsets the variable, while "missing" sets it to a folder that was
    // never made.
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.isEmpty() ? QByteArray() : QFile::encodeName(runtimeDir));

    const QString lockName = QStringLiteral("corvane-ap-utility-%1.lock").arg(::geteuid());
    // In a usable runtime directory the lock lies directly inside. Otherwise it goes one level
    // deeper, into the private folder under the temporary one, never straight into the shared
    // folder.
    const QString expected =
        usesRuntime ? runtimeDir + QLatin1Char('/') + lockName
                    : tmp.filePath(QStringLiteral("corvane-ap-utility-%1/").arg(::geteuid())) + lockName;
    QCOMPARE(SingleInstance::defaultLockPath(), expected);
    SingleInstance first, second;
    QVERIFY(first.tryAcquire());
    // tryAcquire() also succeeds when no lock could be had, so a start alone does not prove that
    // this copy is protected.
    QVERIFY(first.guarded());
    QVERIFY(!second.tryAcquire());
}

void TestSingleInstance::anotherUsersLockIsNeverARunningCopy_data()
{
    // What another local user leaves in the shared temporary folder before we start.
    QTest::addColumn<QString>("squat");
    // guarded: the lock is kept in a folder of our own; unguarded: no folder of ours
    // could be had, so the copy starts without a lock and says so.
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("a running copy's lock on our old lock path")
        << QStringLiteral("held old path") << QByteArray("guarded");
    QTest::addRow("an unreadable file on our old lock path")
        << QStringLiteral("unreadable old path") << QByteArray("guarded");
    QTest::addRow("our private folder, open to everyone")
        << QStringLiteral("open folder") << QByteArray("unguarded");
    QTest::addRow("our private folder, with a held lock inside")
        << QStringLiteral("held in folder") << QByteArray("unguarded");
    QTest::addRow("a link in place of our private folder")
        << QStringLiteral("link") << QByteArray("unguarded");
    QTest::addRow("another user's file inside our own folder")
        << QStringLiteral("in our folder") << QByteArray("guarded");
    QTest::addRow("a held lock at the very path we are given")
        << QStringLiteral("held at path") << QByteArray("unguarded");
}

void TestSingleInstance::anotherUsersLockIsNeverARunningCopy()
{
    QFETCH(QString, squat);
    QFETCH(QByteArray, expected);
    // Only root may switch to other user ids in the child processes.
    if (::geteuid() != 0)
        QSKIP("needs root to act as two local users");
    const QList<uid_t> uids = unusedUids(2);
    if (uids.size() < 2)
        QSKIP("no two unused uids");
    const uid_t other = uids.at(0), user = uids.at(1);
    QTemporaryDir tmp;
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0); // as /tmp
    // The folder itself is open, but a parent directory may be closed to others. The other user
    // could then plant nothing, and the rows would test nothing.
    if (!runAs(other, [&] { return ::access(QFile::encodeName(tmp.path()).constData(), W_OK | X_OK) == 0; }))
        QSKIP("the temporary folder is out of another user's reach");

    const QString lockName = QStringLiteral("corvane-ap-utility-%1.lock").arg(user);
    const QString oldPath = tmp.filePath(lockName);
    const QString folder = tmp.filePath(QStringLiteral("corvane-ap-utility-%1").arg(user));
    // Stays at its defaults in the rows that need no running copy, where finish() on it does
    // nothing.
    Copy squatter;
    QString given;
    if (squat == QLatin1String("held old path") || squat == QLatin1String("held at path")) {
        squatter = startCopy(other, tmp.path(), oldPath, true);
        QCOMPARE(squatter.answer, QByteArray("guarded"));
        // The other user does the same in both rows. The difference is ours: here we are told to
        // use that very path, while in "held old path" we pick our default.
        if (squat == QLatin1String("held at path"))
            given = oldPath;
    } else if (squat == QLatin1String("unreadable old path")) {
        QVERIFY(runAs(other, [&] {
            // Mode 0 leaves the file unreadable to ordinary users, and O_EXCL makes sure it was
            // created by the other user in this step.
            const int fd = ::open(QFile::encodeName(oldPath).constData(), O_CREAT | O_WRONLY | O_EXCL, 0);
            return fd >= 0 && ::close(fd) == 0;
        }));
    } else if (squat == QLatin1String("open folder") || squat == QLatin1String("held in folder")) {
        QVERIFY(runAs(other, [&] { return ::mkdir(QFile::encodeName(folder).constData(), 0777) == 0; }));
        // Done by root afterwards, because the umask has cut the mode given to mkdir().
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        if (squat == QLatin1String("held in folder")) {
            squatter = startCopy(other, tmp.path(), folder + QLatin1Char('/') + lockName, true);
            QCOMPARE(squatter.answer, QByteArray("guarded"));
        }
    } else if (squat == QLatin1String("in our folder")) {
        // Only root can put it there; it is removed, whatever its age or content.
        QVERIFY(runAs(user, [&] { return !SingleInstance::privateFolder(tmp.path()).isEmpty(); }));
        const QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + lockName);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "1\n", 2) == 2);
        ::close(fd);
        QVERIFY(::chown(name.constData(), other, other) == 0);
    } else if (squat == QLatin1String("link")) {
        const QString target = tmp.filePath(QStringLiteral("theirs"));
        QVERIFY(runAs(other, [&] {
            return ::mkdir(QFile::encodeName(target).constData(), 0777) == 0 &&
                   ::chmod(QFile::encodeName(target).constData(), 0777) == 0 &&
                   ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder).constData()) ==
                       0;
        }));
    }

    Copy ours = startCopy(user, tmp.path(), given, false);
    // Ours has to finish before the squatter: it was forked later and inherited the write end of
    // the squatter's pipe, so the squatter sees its pipe close only once both are gone.
    QCOMPARE(finish(ours), 0);
    finish(squatter);
    // We start: another user's file is not our running copy.
    QCOMPARE(ours.answer, expected);
    // A guarded copy must have its lock in its own private folder. An unguarded one on the default
    // path reports an empty path, as no folder could be had. With a given path the path is not
    // compared.
    if (expected == "guarded")
        QCOMPARE(ours.lockPath, folder + QLatin1Char('/') + lockName);
    else if (given.isEmpty())
        QCOMPARE(ours.lockPath, QString());
}

void TestSingleInstance::twoUsersRunOneCopyEach()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as two local users");
    const QList<uid_t> uids = unusedUids(2);
    if (uids.size() < 2)
        QSKIP("no two unused uids");
    QTemporaryDir tmp;
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0);

    // Two users hold their copies at the same time, then the first user tries a second one. All
    // three use the default path under the same temporary folder.
    Copy first = startCopy(uids.at(0), tmp.path(), QString(), true);
    Copy otherUser = startCopy(uids.at(1), tmp.path(), QString(), true);
    Copy second = startCopy(uids.at(0), tmp.path(), QString(), false);
    // Finished in the reverse order of starting. Each later child inherited the pipe ends of the
    // earlier ones, so waiting for the first while otherUser still ran would hang.
    QCOMPARE(finish(second), 0);
    QCOMPARE(finish(otherUser), 0);
    QCOMPARE(finish(first), 0);
    QCOMPARE(first.answer, QByteArray("guarded"));
    QCOMPARE(otherUser.answer, QByteArray("guarded"));
    QCOMPARE(second.answer, QByteArray("refused"));
    // Different paths are what keep the two users apart, and each lock sits in a folder closed to
    // everyone but its owner.
    QVERIFY(first.lockPath != otherUser.lockPath);
    for (const Copy *copy : {&first, &otherUser}) {
        const QString folder = QFileInfo(copy->lockPath).path();
        QCOMPARE(modeOf(folder) & 07777, mode_t(0700));
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
