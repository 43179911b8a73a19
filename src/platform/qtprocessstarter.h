/*
 * Puts the ProcessStarter interface on top of QProcess.
 */
#pragma once

#include "processstarter.h"

class QtProcessStarter : public ProcessStarter
{
public:
    /* True means the program was started, not that it succeeded. */
    bool startDetached(const QString &program, const QStringList &arguments) override;
};
