#pragma once

#include "processstarter.h"

#include <vector>

// Starts helpers with their input and output on the null device. On Linux through
// posix_spawn: the helper runs in its own session like a detached process, and
// starting it costs no copy of this process's page tables (QProcess forks twice, a
// millisecond before an upgrade's first request). Such a helper is our child, so its
// exit is collected at the next start and when the starter goes.
class QtProcessStarter : public ProcessStarter
{
public:
    QtProcessStarter() = default;
    QtProcessStarter(const QtProcessStarter &) = delete;
    QtProcessStarter &operator=(const QtProcessStarter &) = delete;
    ~QtProcessStarter() override;

    /* True means the program was started, not that it succeeded. */
    bool startDetached(const QString &program, const QStringList &arguments) override;

private:
    void collectEnded();

    std::vector<qint64> m_children;
};
