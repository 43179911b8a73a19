#pragma once

#include <QString>

// The previous-instance test on Windows: a named mutex in the session's own namespace
// (Local\), held while this copy runs. The system removes it with the last handle, so a
// copy that crashed leaves nothing behind and no stale-lock logic is needed.
class WindowsSingleInstance
{
public:
    explicit WindowsSingleInstance(const QString &name = defaultName());
    ~WindowsSingleInstance();

    // True when this copy is the only one; it then holds the mutex until release().
    // Also true, holding nothing, when the mutex cannot be made (a name that another
    // user's program holds in this session): see guarded().
    bool tryAcquire();
    void release();
    bool guarded() const { return m_handle != nullptr; }

    static QString defaultName();

private:
    Q_DISABLE_COPY(WindowsSingleInstance)
    QString m_name;
    void *m_handle = nullptr;
};
