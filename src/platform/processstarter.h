#pragma once

#include <QString>
#include <QStringList>

// Starts an outside program detached, from an argument vector (never a shell line),
// with no window and its output discarded. The caller does not wait for it.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};
