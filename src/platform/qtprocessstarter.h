#pragma once

#include "processstarter.h"

class QtProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
};

// The user's default browser through the desktop's URL handler.
class QtUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QString &url) override;
};
