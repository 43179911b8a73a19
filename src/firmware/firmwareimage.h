#pragma once

#include <QByteArray>
#include <QString>

// The image file of an upload, taken the way the Download dialog takes it: the path
// must name an ordinary file, and the file is read whole once. On
// refusal `problem` holds the words shown to the user and `bytes` stays empty.
struct FirmwareImage
{
    QByteArray bytes;
    QString problem;
    bool ok() const { return problem.isEmpty(); }
};

FirmwareImage ReadFirmwareImage(const QString &path);
