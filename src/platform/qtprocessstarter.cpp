#include "qtprocessstarter.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

bool QtProcessStarter::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

bool QtUrlOpener::openUrl(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}
