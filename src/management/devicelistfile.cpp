/*
 * Turns the path and filter picked in a save dialog into a target with a format, and replaces the
 * file there in one step. The target has to be settled first, because both the question about
 * replacing and the write work on its path, suffix included. Text returned by the write is the
 * reason that failureMessage() takes.
 */
#include "management/devicelistfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

QString writeWhole(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    // Never fall back to writing the target in place: a folder that refuses new
    // files must not end up with half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(contents) != contents.size()) {
        // The reason is copied before cancelling, so that it is the one left by the write.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // Until commit() succeeds, an existing file at the path keeps its old contents.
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
