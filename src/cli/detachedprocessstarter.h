#pragma once

#include "processstarter.h"

// Starts a helper (the ARP flush) detached from an argument vector, with its input and
// output on the null device so that it never writes into our output.
class DetachedProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
};
