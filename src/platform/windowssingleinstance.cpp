#include "windowssingleinstance.h"

#include <windows.h>

WindowsSingleInstance::WindowsSingleInstance(const QString &name) : m_name(name) {}

WindowsSingleInstance::~WindowsSingleInstance()
{
    release();
}

bool WindowsSingleInstance::tryAcquire()
{
    release();
    const std::wstring name = m_name.toStdWString();
    HANDLE handle = ::CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = ::GetLastError();
    if (!handle)
        return true; // no guard rather than no program
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void WindowsSingleInstance::release()
{
    if (!m_handle)
        return;
    ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

QString WindowsSingleInstance::defaultName()
{
    return QStringLiteral("Local\\corvane-ap-utility");
}
