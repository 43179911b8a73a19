/*
 * Writes lines straight to a descriptor, standard output unless open() supplies a file. Only a
 * descriptor opened here is closed on destruction, and the first write error silences the sink for
 * the rest of its life.
 */
#include "logsink.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

LogSink::~LogSink()
{
    if (m_owned)
        ::close(m_fd);
}

bool LogSink::open(const QString &path, QString *error)
{
    if (path.isEmpty())
        return true;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the log file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_fd = fd;
    m_owned = true;
    return true;
}

void LogSink::write(const QByteArray &line)
{
    // A reader that went away must not stop the devices: the log is given up instead.
    if (m_broken)
        return;
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        // The kernel may accept only part of the line, so the loop goes on with the rest.
        const ssize_t n = ::write(m_fd, data, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_broken = true;
            return;
        }
        data += n;
        left -= n;
    }
}
