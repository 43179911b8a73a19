#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A network interface's name is whatever bytes the kernel holds (anything but '/', ':',
// white space and NUL), not text in any encoding. The interface query reads it one
// byte per QChar (Latin-1), which is lossless, and the program keeps that form
// everywhere; only these functions turn it into bytes for the kernel or into text for
// a person.
namespace InterfaceNames {

#ifdef Q_OS_WIN

// On Windows the name is the adapter's friendly name, UTF-16 text as people see it; the
// adapter's address ties an endpoint to it, so the name only has to read well.
inline QString text(const QString &name)
{
    return name;
}

// Adapter names on Windows are told apart without regard to case.
inline bool matches(const QString &name, const QString &typed)
{
    return !name.isEmpty() && name.compare(typed, Qt::CaseInsensitive) == 0;
}

#else

// The kernel's bytes; empty when the name cannot be one (a character above U+00FF).
inline QByteArray bytes(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() > 0xff)
            return QByteArray();
    return name.toLatin1();
}

// For a person: the bytes read as the locale's text (UTF-8 on Debian); bytes that do
// not form text show as U+FFFD.
inline QString text(const QString &name)
{
    return QString::fromLocal8Bit(bytes(name));
}

// Whether a name typed by a person (the locale's text) names this interface.
inline bool matches(const QString &name, const QString &typed)
{
    const QByteArray kernel = bytes(name);
    return !kernel.isEmpty() && kernel == typed.toLocal8Bit();
}

#endif

} // namespace InterfaceNames
