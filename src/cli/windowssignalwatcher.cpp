#include "signalwatcher.h"

#include <windows.h>

#include <mutex>

namespace {

// The handler runs on a thread of its own that the system starts for each event.
std::mutex g_mutex;
SignalWatcher *g_watcher = nullptr;
QList<int> g_signals;
// Set when the watcher ends; made once and kept, so a handler never waits on a closed
// handle.
HANDLE finishedEvent()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

int signalOf(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    case CTRL_CLOSE_EVENT:
        return SIGHUP;
    default:
        return 0;
    }
}

BOOL WINAPI onConsoleEvent(DWORD type)
{
    const int number = signalOf(type);
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (number == 0 || !g_watcher || !g_signals.contains(number))
            return FALSE;
        SignalWatcher *watcher = g_watcher;
        // Queued into the watcher's thread; dropped if the watcher is gone by then.
        QMetaObject::invokeMethod(
            watcher, [watcher, number] { deliverConsoleSignal(watcher, number); }, Qt::QueuedConnection);
    }
    // The process ends as soon as a close, log-off or shut-down handler returns: give the
    // command the time to tell the devices and print its summary.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(finishedEvent(), 4000);
    return TRUE;
}

} // namespace

void deliverConsoleSignal(SignalWatcher *watcher, int signalNumber)
{
    watcher->deliver(signalNumber);
}

SignalWatcher::SignalWatcher(const QList<int> &signalNumbers, QObject *parent)
    : QObject(parent), m_signals(signalNumbers)
{
    ::ResetEvent(finishedEvent());
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_watcher = this;
        g_signals = m_signals;
    }
    m_installed = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

SignalWatcher::~SignalWatcher()
{
    if (m_installed)
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_watcher = nullptr;
        g_signals.clear();
    }
    ::SetEvent(finishedEvent());
}

void SignalWatcher::deliver(int signalNumber)
{
    if (m_caught == 0)
        m_caught = signalNumber;
    emit caught(signalNumber);
}
