#include "console.h"

#include <QFileDevice>
#include <QIODevice>

Console::Console(QIODevice &out, QIODevice &err, bool errIsTerminal)
    : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal)
{
}

void Console::write(QIODevice &device, const QString &text)
{
    device.write(text.toUtf8());
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        file->flush();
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
    write(m_err, line + QLatin1Char('\n'));
}

void Console::error(const QString &message)
{
    write(m_err, QStringLiteral("corvane-apctl: ") + message + QLatin1Char('\n'));
}

void Console::statusFragment(const QString &text)
{
    write(m_err, text);
}
