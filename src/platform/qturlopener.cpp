#include "qturlopener.h"

#include <QDesktopServices>
#include <QUrl>

bool QtUrlOpener::openUrl(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}
