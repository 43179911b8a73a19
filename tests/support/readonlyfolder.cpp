/*
 * Makes a folder that refuses new files, by permission bits or, for root, by a read-only mount,
 * and undoes that on destruction. The constructor reports its outcome through m_ready and m_error.
 */
#include "readonlyfolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

ReadOnlyFolder::ReadOnlyFolder()
{
    if (!m_parent.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_path = m_parent.filePath(QStringLiteral("read-only"));
    if (!QDir().mkdir(m_path)) {
        m_error = QStringLiteral("cannot make %1").arg(m_path);
        return;
    }
    if (geteuid() != 0) {
        m_ready = QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!m_ready)
            m_error = QStringLiteral("cannot take the write permission away");
        return;
    }
    // Our own mount namespace, so that nothing of this reaches the machine's mounts.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        // The chain of || stops at the first call that fails, so errno still belongs to that call.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
    m_ready = true;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // This body runs before m_parent is destroyed, so the folder is unmounted or writable again
    // when QTemporaryDir removes it.
    if (m_mounted)
        umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    else if (!m_path.isEmpty())
        QFile::setPermissions(m_path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
