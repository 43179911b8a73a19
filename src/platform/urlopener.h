#pragma once

#include <QString>

// Opens a web address with the user's default handler (the browser); does not wait.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when no handler could be started; failureReason() then says why.
    virtual bool openUrl(const QString &url) = 0;
    virtual QString failureReason() const { return QString(); }
};
