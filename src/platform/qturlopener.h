#pragma once

#include "urlopener.h"

// The user's default browser through the desktop's URL handler.
class QtUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QString &url) override;
    QString failureReason() const override { return m_failureReason; }

private:
    QString m_failureReason;
};
