#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A running copy holds a kernel lock (flock) on its lock file for as long as it
// runs, and the kernel drops it when the copy dies, so a lock file that nobody holds
// is stale whatever it contains. A copy that is starting this very moment has
// created its file but may not hold it yet: a file younger than a few seconds is
// left alone. The file is removed while we hold its lock, and only if the name
// still refers to it, so that two copies starting together cannot remove each
// other's fresh lock.
bool removeUnheldLockFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened = {};
    struct stat current = {};
    constexpr time_t YoungSeconds = 3;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::stat(name.constData(), &current) == 0 && opened.st_dev == current.st_dev &&
        opened.st_ino == current.st_ino && std::abs(::time(nullptr) - opened.st_mtime) >= YoungSeconds)
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

SingleInstance::SingleInstance(const QString &lockPath)
    : m_path(lockPath), m_lock(std::make_unique<QLockFile>(lockPath))
{
    // Never stale by age: a running copy keeps its lock however long it runs. A lock
    // whose process is gone is recognised by QLockFile and removed.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryAcquire()
{
    if (m_lock->tryLock(0))
        return true;
    // QLockFile takes over only a lock it can read and whose process is gone. One
    // cut short by a crash while it was written (empty or garbled) would block every
    // later start.
    if (m_lock->error() != QLockFile::LockFailedError || !removeUnheldLockFile(m_path))
        return false;
    return m_lock->tryLock(0);
}

void SingleInstance::release()
{
    m_lock->unlock();
}

QString SingleInstance::defaultLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/corvane-ap-utility-%1.lock").arg(::getuid());
}
