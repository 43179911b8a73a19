#pragma once

#include <QString>

// Opens a web address with the user's default handler (the browser); does not wait.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QString &url) = 0;
};
