#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Links planted by other users in sticky shared folders are a Linux matter.
#ifndef Q_OS_WIN
#include <sys/types.h>

// Makes the symbolic link `link` to `target` as a process of the user `uid`, the way
// another user plants one in a shared folder. Needs root (setpriv changes the user).
// Empty when made, otherwise why not.
inline QString plantLink(const QString &target, const QString &link, uid_t uid)
{
    QProcess ln;
    ln.start(QStringLiteral("setpriv"),
             {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
              QStringLiteral("--clear-groups"), QStringLiteral("ln"), QStringLiteral("-s"), target, link});
    if (!ln.waitForFinished(10000))
        return QStringLiteral("setpriv did not finish: ") + ln.errorString();
    if (ln.exitStatus() != QProcess::NormalExit || ln.exitCode() != 0)
        return QString::fromLocal8Bit(ln.readAllStandardError());
    return QString();
}
#endif
