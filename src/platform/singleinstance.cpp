#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cerrno>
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

// A folder only this user can reach: owned by us, no access for group or others.
bool isPrivateDirectory(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// True when the file exists and belongs to another user. In our own folder only root
// can have put it there; in any other folder it is never our running copy.
bool ownedByAnotherUser(const QByteArray &name)
{
    struct stat info = {};
    return ::lstat(name.constData(), &info) == 0 && info.st_uid != ::geteuid();
}

QString lockFileName()
{
    return QStringLiteral("corvane-ap-utility-%1.lock").arg(::geteuid());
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
    m_guarded = false;
    if (m_path.isEmpty())
        return true;
    if (m_lock->tryLock(0))
        return m_guarded = true;
    const QByteArray name = QFile::encodeName(m_path);
    if (ownedByAnotherUser(name)) {
        // Removable only from a folder that is ours, where it cannot stand for a copy of
        // ours; elsewhere we run without the guard rather than not at all.
        if (::unlink(name.constData()) == 0 && m_lock->tryLock(0))
            return m_guarded = true;
        return true;
    }
    // QLockFile takes over only a lock it can read and whose process is gone. One
    // cut short by a crash while it was written (empty or garbled) would block every
    // later start.
    if (m_lock->error() != QLockFile::LockFailedError || !removeUnheldLockFile(m_path))
        return false;
    return m_guarded = m_lock->tryLock(0);
}

void SingleInstance::release()
{
    m_lock->unlock();
    m_guarded = false;
}

QString SingleInstance::defaultLockPath()
{
    // The session's runtime directory, if it is really ours. Without one, never the
    // shared temporary folder itself: there another user could create our lock file
    // first and keep the program from starting.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info = {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &info) == 0 && isPrivateDirectory(info))
        return QFile::decodeName(runtime) + QLatin1Char('/') + lockFileName();
    const QString folder = privateFolder(QDir::tempPath());
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + lockFileName();
}

QString SingleInstance::privateFolder(const QString &base)
{
    const QString path = base + QStringLiteral("/corvane-ap-utility-%1").arg(::geteuid());
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // lstat: a link, even to a folder of ours, may be swapped by whoever made it.
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || !isPrivateDirectory(info))
        return QString();
    return path;
}
