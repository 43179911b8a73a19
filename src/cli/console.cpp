/*
 * Encodes text as UTF-8 and pushes it through one private write to either of two borrowed devices.
 * The print methods return nothing: a failure sets a flag for its stream that stays set, so
 * callers print first and ask outputFailed() or statusFailed() afterwards.
 */
#include "console.h"

#include <QFileDevice>
#include <QIODevice>

Console::Console(QIODevice &out, QIODevice &err, bool errIsTerminal, bool outIsTerminal)
    : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal), m_outIsTerminal(outIsTerminal)
{
}

void Console::write(QIODevice &device, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // A short write is retried with the rest; one that takes nothing has failed.
    qint64 done = 0;
    while (done < bytes.size()) {
        // Progress counts encoded bytes, not characters: "é" is one QChar but two bytes here.
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    bool complete = done == bytes.size();
    // A file device buffers, so bytes write() accepted may fail only in flush(). flush() stands
    // left of && so that it runs even after a short write.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        complete = file->flush() && complete;
    // Standard error has nowhere to report its own failure.
    if (!complete && &device == &m_err)
        m_statusFailed = true;
    // The first failure's text is kept, as later ones would hide the cause.
    if (!complete && &device == &m_out && !m_outputFailed) {
        m_outputFailed = true;
        m_outputError = device.errorString();
        if (m_outputError.isEmpty() || m_outputError == QLatin1String("Unknown error"))
            m_outputError = QStringLiteral("%1 of %2 bytes written").arg(done).arg(bytes.size());
    }
}

void Console::printLine(const QString &line)
{
    write(m_out, line + QLatin1Char('\n'));
}

void Console::print(const QString &text)
{
    write(m_out, text);
}

void Console::status(const QString &line)
{
    if (m_quiet)
        return;
    write(m_err, line + QLatin1Char('\n'));
}

void Console::error(const QString &message)
{
    write(m_err, QStringLiteral("corvane-apctl: ") + message + QLatin1Char('\n'));
}

void Console::statusFragment(const QString &text)
{
    if (m_quiet)
        return;
    write(m_err, text);
}
