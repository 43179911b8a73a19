#pragma once

#include <QByteArray>
#include <QString>

// The previous-instance test: a lock file in the user's runtime directory, or, without
// one, in a folder of the user's own below the temporary folder (mode 0700, owner
// checked), never in a folder that other users can write. A running copy holds a
// kernel lock on the file; a file left behind by a copy that crashed (it names a
// process that no longer runs, or it was cut short while written) is taken over; a
// lock file of another user is never taken for a running copy.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath = defaultLockPath());
    ~SingleInstance();

    // True when this copy is the only one; it then holds the lock until release().
    // Also true, holding nothing, when no lock can be kept (no private folder, or a
    // lock file of another user that cannot be removed): see guarded().
    bool tryAcquire();
    void release();
    // False when the last tryAcquire() could keep no lock, so a second copy would run.
    bool guarded() const { return m_guarded; }

    // The lock file in the runtime directory or in privateFolder(temporary folder);
    // empty when neither is usable.
    static QString defaultLockPath();
    // base/corvane-ap-utility-<uid>: created with mode 0700 if missing; used only if it
    // is a real directory (not a link) owned by this user, group and others shut out.
    // Empty when it is not.
    static QString privateFolder(const QString &base);

private:
    enum class Lock
    {
        Taken,
        Held, // by a running copy, or one that is starting
        Failed
    };
    Lock lock(const QByteArray &name);

    Q_DISABLE_COPY(SingleInstance)
    QString m_path;
    int m_fd = -1;
    bool m_guarded = false;
};
