#include "firmwareimage.h"

#include "tftpupload.h"

#include "platform/wholefile.h"

#include <QFile>
#include <QFileInfo>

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
    QString readProblem;
    // One byte past the largest image, so that a file grown since it was measured is
    // refused below rather than cut short.
    QByteArray image = ReadWholeFile(file, TftpUpload::MaxImageLength + 1, readProblem);
    if (!readProblem.isEmpty())
        return refused(QStringLiteral("This file cannot be read: %1").arg(readProblem));
    file.close();
    // The file may have changed since it was measured.
    if (const QString problem = lengthProblem(TftpUpload::checkImageLength(image.size())); !problem.isEmpty())
        return refused(problem);
    return FirmwareImage{image, QString()};
}
