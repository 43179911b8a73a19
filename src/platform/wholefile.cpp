#include "platform/wholefile.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for `length` bytes, its pages made present by one call: reading an image into
// fresh memory costs mostly its page faults, a thousand for a 4 MiB image, and taking
// them in one go saves a quarter of the read. Huge pages saved more in the median, but
// on a virtual machine one upgrade in ten then waited about 10 ms for its 2 MiB pages,
// which cost more than they saved on average. Without MADV_POPULATE_WRITE (Linux
// before 5.14) the read takes the faults as before.
QByteArray freshBuffer(qsizetype length)
{
    QByteArray bytes(length, Qt::Uninitialized);
#ifdef MADV_POPULATE_WRITE
    constexpr quintptr Page = 4096;
    if (length >= qsizetype(64 * Page)) {
        const auto begin = reinterpret_cast<quintptr>(bytes.data());
        const quintptr first = (begin + Page - 1) & ~(Page - 1);
        const quintptr end = (begin + static_cast<quintptr>(length)) & ~(Page - 1);
        ::madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
    }
#endif
    return bytes;
}

// One buffer sized from fstat, one byte larger so that the read which finds the end is
// the second. A file that grew meanwhile is read on only up to `limit`.
QByteArray readWhole(int fd, qint64 limit, QString &problem)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QByteArray bytes =
        freshBuffer(static_cast<qsizetype>(std::clamp<qint64>(status.st_size, 0, limit - 1) + 1));
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled >= limit)
                break;
            bytes.resize(static_cast<qsizetype>(qMin<qint64>(limit, 2 * qint64(filled))));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

QByteArray ReadWholeFile(QFile &file, qint64 limit, QString &problem)
{
    return readWhole(file.handle(), limit, problem);
}

#else

QByteArray ReadWholeFile(QFile &file, qint64 limit, QString &problem)
{
    QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        problem = file.errorString();
        return {};
    }
    return bytes;
}

#endif
