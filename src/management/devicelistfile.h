#pragma once

#include <QByteArray>
#include <QString>

// Saving the device list: the file types offered, the format a choice means, and a
// write that leaves either the whole new file or nothing.
namespace DeviceListFile {

enum class Format
{
    Csv,
    Json
};

// The save dialog's filter, CSV first.
QString saveFilter();

struct Target
{
    QString path;
    Format format = Format::Csv;
};

// A name ending in .csv or .json (any letter case) chooses its format; any other name
// takes the format of the chosen filter and gets its suffix.
Target targetFor(const QString &chosenPath, int filterIndex);

// Writes `contents` to a temporary file in the same folder and renames it over
// `path`, so that a failure at any step leaves no partial file. Empty when written,
// otherwise the reason. A final symbolic link is followed only where the kernel would
// follow it in a sticky, world-writable folder (see refusedLink()).
QString writeWhole(const QString &path, const QByteArray &contents);

// Why `path` must not be written through: it is a symbolic link in a sticky,
// world-writable folder (/tmp) that neither we nor the folder's owner made. Empty
// when it may be.
QString refusedLink(const QString &path);

// The save dialog asked about replacing the name the user typed only: when targetFor()
// added a suffix and a file of that name exists, the user is asked this first.
bool needsReplaceQuestion(const QString &chosenPath, const Target &target);
QString replaceQuestion(const QString &path);

// The message shown when writeWhole() failed.
QString failureMessage(const QString &path, const QString &reason);

} // namespace DeviceListFile
