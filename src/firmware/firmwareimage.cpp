#include "firmwareimage.h"

#include "tftpupload.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

FirmwareImage refused(const QString &problem)
{
    return FirmwareImage{QByteArray(), problem};
}

QString lengthProblem(TftpUpload::ImageCheck check)
{
    switch (check) {
    case TftpUpload::ImageCheck::Empty:
        return QStringLiteral("This file is empty.");
    case TftpUpload::ImageCheck::TooLarge:
        return QStringLiteral("This file is too large: an image holds at most %1 bytes.")
            .arg(TftpUpload::MaxImageLength);
    case TftpUpload::ImageCheck::Ok:
        break;
    }
    return QString();
}

#ifdef Q_OS_UNIX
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

// The whole file with read() into one buffer sized from fstat, one byte larger so that
// the read which finds the end is the second. A file that grew meanwhile is read on
// only until it is too long to be an image. Empty with the system's words in `problem`
// when a read fails.
QByteArray readWhole(int fd, QString &problem)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    const qint64 limit = TftpUpload::MaxImageLength + 1;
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
#endif

} // namespace

FirmwareImage ReadFirmwareImage(const QString &path)
{
    if (path.isEmpty())
        return refused(QStringLiteral("Please keyin Path."));
    const QFileInfo info(path);
    // A name that begins with "." is an ordinary file here, not a hidden one to refuse.
    if (!info.isFile())
        return refused(QStringLiteral("This file not exist."));
    // Checked before reading, so that a huge file is never loaded.
    if (const QString problem = lengthProblem(TftpUpload::checkImageLength(info.size())); !problem.isEmpty())
        return refused(problem);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("This file cannot be read: %1").arg(file.errorString()));
#ifdef Q_OS_UNIX
    QString readProblem;
    QByteArray image = readWhole(file.handle(), readProblem);
    if (!readProblem.isEmpty())
        return refused(QStringLiteral("This file cannot be read: %1").arg(readProblem));
#else
    QByteArray image = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return refused(QStringLiteral("This file cannot be read: %1").arg(file.errorString()));
#endif
    file.close();
    // The file may have changed since it was measured.
    if (const QString problem = lengthProblem(TftpUpload::checkImageLength(image.size())); !problem.isEmpty())
        return refused(problem);
    return FirmwareImage{image, QString()};
}
