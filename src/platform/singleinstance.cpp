#include "platform/singleinstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A running copy holds a kernel lock (flock) on its lock file for as long as it runs,
// and the kernel drops it when the copy dies, so a lock file that nobody holds is
// stale whatever it contains; the file is never removed, only taken over. Between
// creating the file and locking it a starting copy holds nothing for a moment: an
// unheld file younger than a few seconds that names no process yet is left to it.
// Nothing else is read or written (no host name, no machine id): one open, one
// flock and the process number.
constexpr time_t YoungSeconds = 3;

bool namesAProcess(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return false;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && end != text && (*end == '\n' || *end == '\0');
}

void writeProcessNumber(int fd)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
    if (::ftruncate(fd, 0) == 0 && n > 0) [[maybe_unused]]
        const ssize_t written = ::pwrite(fd, text, static_cast<size_t>(n), 0);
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

SingleInstance::SingleInstance(const QString &lockPath) : m_path(lockPath) {}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Lock SingleInstance::lock(const QByteArray &name)
{
    bool created = true;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return Lock::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? Lock::Held : Lock::Failed;
    }
    struct stat opened = {};
    struct stat current = {};
    // The name must still lead to the file we locked, and a file that nobody holds
    // may be a copy's that is starting this very moment.
    const bool same = ::fstat(fd, &opened) == 0 && ::stat(name.constData(), &current) == 0 &&
                      opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
    const bool starting =
        !created && std::abs(::time(nullptr) - opened.st_mtime) < YoungSeconds && !namesAProcess(fd);
    if (!same || starting) {
        ::close(fd);
        return Lock::Held;
    }
    writeProcessNumber(fd);
    m_fd = fd;
    return Lock::Taken;
}

bool SingleInstance::tryAcquire()
{
    release();
    if (m_path.isEmpty())
        return true;
    const QByteArray name = QFile::encodeName(m_path);
    if (ownedByAnotherUser(name)) {
        // Removable only from a folder that is ours, where it cannot stand for a copy of
        // ours; elsewhere we run without the guard rather than not at all.
        if (::unlink(name.constData()) == 0 && lock(name) == Lock::Taken)
            return m_guarded = true;
        return true;
    }
    return lock(name) == Lock::Taken ? (m_guarded = true) : false;
}

void SingleInstance::release()
{
    // The file stays: removing it while another copy opens it would let two run.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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
