#include "qturlopener.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

bool QtUrlOpener::openUrl(const QString &url)
{
    m_failureReason.clear();
    if (QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)))
        return true;
#ifdef Q_OS_WIN
    // Qt hands the address to ShellExecute's "open", which fails only when no program
    // is registered for web addresses.
    m_failureReason = QStringLiteral("no program is registered for web addresses");
#else
    // The desktop hands web addresses to xdg-open; without it nothing can start a browser.
    m_failureReason = QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
                          ? QStringLiteral("xdg-open, which starts the web browser, is not installed")
                          : QStringLiteral("the desktop could not start a web browser");
#endif
    return false;
}
