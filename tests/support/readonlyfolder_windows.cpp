#include "readonlyfolder.h"

#include <QDir>
#include <QFile>

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

namespace {

bool canCreateFileIn(const QString &folder)
{
    QFile probe(folder + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

// Nobody may add a file or a folder: a denying entry for everyone, before any grant.
bool denyAdding(const QString &folder)
{
    PSID everyone = nullptr;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    bool ok = ::SetEntriesInAclW(1, &deny, nullptr, &acl) == ERROR_SUCCESS;
    if (ok) {
        std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
        ok = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     acl, nullptr) == ERROR_SUCCESS;
        ::LocalFree(acl);
    }
    ::FreeSid(everyone);
    return ok;
}

bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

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
    if (denyAdding(m_path) && !canCreateFileIn(m_path)) {
        m_ready = true;
        return;
    }
    // Wine keeps access lists but does not enforce them, and the tests run there as
    // root: the Linux sysfs root, seen through Wine's Z: drive, holds folders only and
    // takes no new file from anyone.
    const QString sysfs = QStringLiteral("Z:/sys");
    if (underWine() && QDir(sysfs).exists() && QDir(sysfs).entryList(QDir::Files | QDir::Hidden).isEmpty() &&
        !canCreateFileIn(sysfs)) {
        m_path = sysfs;
        m_ready = true;
        return;
    }
    m_error = QStringLiteral("the system lets this user add files to %1 despite its access list").arg(m_path);
}

ReadOnlyFolder::~ReadOnlyFolder() = default;
