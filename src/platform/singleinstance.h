#pragma once

#include <QString>
#include <memory>

class QLockFile;

// The previous-instance test: a lock file in the user's runtime directory. A lock
// left behind by a copy that crashed (it names a process that no longer runs, or it
// was cut short while written) is taken over.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath = defaultLockPath());
    ~SingleInstance();

    // True when this copy is the only one; it then holds the lock until release().
    bool tryAcquire();
    void release();

    static QString defaultLockPath();

private:
    Q_DISABLE_COPY(SingleInstance)
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
