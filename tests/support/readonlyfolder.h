#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder in which no file can be created, for the current user: for an ordinary
// user a folder without write permission; for root (who ignores permissions) a
// read-only tmpfs mounted in a mount namespace of this test process alone. On Windows
// a folder whose access list denies adding files (readonlyfolder_windows.cpp).
class ReadOnlyFolder
{
public:
    ReadOnlyFolder();
    ~ReadOnlyFolder();

    // Empty when the folder could not be made (the reason is in error()).
    QString path() const { return m_ready ? m_path : QString(); }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_parent;
    QString m_path;
    QString m_error;
    bool m_ready = false;
    bool m_mounted = false;
};
