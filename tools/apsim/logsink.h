#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where log lines go: standard output or a file. Every line is written whole with one
// system call as soon as it is made, so a test reading the file never sees half a line
// and sees each line without waiting for a buffer to fill.
class LogSink
{
public:
    LogSink() = default;
    ~LogSink();
    Q_DISABLE_COPY(LogSink)

    // Empty path: standard output. A file is created or emptied.
    bool open(const QString &path, QString *error);
    void write(const QByteArray &line);

private:
    int m_fd = 1;
    bool m_owned = false;
    bool m_broken = false;
};
