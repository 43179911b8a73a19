#include "management/devicelistfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DeviceListFile {

QString saveFilter()
{
    return QStringLiteral("CSV file(*.csv)|*.csv|JSON file(*.json)|*.json");
}

Target targetFor(const QString &chosenPath, int filterIndex)
{
    if (chosenPath.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return {chosenPath, Format::Json};
    if (chosenPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return {chosenPath, Format::Csv};
    // The index counts from 0 in the order of saveFilter(), so 1 is JSON and every other value
    // means CSV: "list" with index 1 becomes "list.json".
    if (filterIndex == 1)
        return {chosenPath + QStringLiteral(".json"), Format::Json};
    return {chosenPath + QStringLiteral(".csv"), Format::Csv};
}

QString refusedLink(const QString &path)
{
#ifdef Q_OS_WIN
    // No sticky folders shared by all users, and links only by administrators' grace.
    Q_UNUSED(path);
    return QString();
#else
    // The kernel's rule for links in sticky, world-writable folders (protected_symlinks):
    // follow only a link of our own, or of the folder's owner. QSaveFile reads the link
    // and writes its target itself, so the kernel never gets to apply it.
    struct stat link = {};
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return QString();
    struct stat folder = {};
    const QString folderPath = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0)
        return QString();
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid)
        return QString();
    return QStringLiteral(
               "it is a symbolic link that another user made in the shared folder %1, and the list "
               "is not written through it")
        .arg(QDir::toNativeSeparators(folderPath));
#endif
}

QString writeWhole(const QString &path, const QByteArray &contents)
{
    if (const QString refused = refusedLink(path); !refused.isEmpty())
        return refused;
    QSaveFile file(path);
    // Never fall back to writing the target in place: a folder that refuses new
    // files must not end up with half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(contents) != contents.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // A link planted while the file was written is refused all the same.
    if (const QString refused = refusedLink(path); !refused.isEmpty()) {
        file.cancelWriting();
        return refused;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

bool needsReplaceQuestion(const QString &chosenPath, const Target &target)
{
    return target.path != chosenPath && QFileInfo::exists(target.path);
}

QString replaceQuestion(const QString &path)
{
    return QStringLiteral("%1 already exists. Do you want to replace it?")
        .arg(QDir::toNativeSeparators(path));
}

QString failureMessage(const QString &path, const QString &reason)
{
    // Both texts go into one arg() call, so a "%2" inside the path is not taken for a placeholder.
    return QStringLiteral("The device list could not be saved to %1: %2. The list is unchanged.")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace DeviceListFile
