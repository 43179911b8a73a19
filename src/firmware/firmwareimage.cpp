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
// Room for `length` bytes that begin on a 2 MiB boundary, advised into huge pages:
// reading an image into fresh memory costs mostly its page faults, and a 4 MiB image
// then takes two instead of a thousand. The pages before the boundary are never
// touched. Small images take an ordinary buffer.
QByteArray freshBuffer(qsizetype length)
{
#ifdef MADV_HUGEPAGE
    constexpr qsizetype HugePage = 2 * 1024 * 1024;
    if (length >= HugePage / 2) {
        // One byte more than the length for the terminating NUL.
        auto [header, data] = QTypedArrayData<char>::allocate(length + 1 + HugePage);
        if (header && data) {
            const auto address = reinterpret_cast<quintptr>(data);
            char *start = data + (HugePage - static_cast<qsizetype>(address % HugePage)) % HugePage;
            ::madvise(start, static_cast<size_t>(length), MADV_HUGEPAGE);
            start[length] = '\0';
            return QByteArray(QByteArray::DataPointer(header, start, length));
        }
    }
#endif
    return QByteArray(length, Qt::Uninitialized);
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
