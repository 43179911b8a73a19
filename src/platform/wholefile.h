#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Reads an open file from its start to its end, or to `limit` bytes when it holds more.
// On Linux one read() fills a buffer sized from fstat() with its pages made present at
// once; elsewhere QFile reads it. Empty, with the system's words in `problem`, when a
// read fails.
QByteArray ReadWholeFile(QFile &file, qint64 limit, QString &problem);
