#include "signalwatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_writeEnd = -1;

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Async-signal-safe; a full pair means a signal is waiting already.
    [[maybe_unused]] const ssize_t n = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(const QList<int> &signalNumbers, QObject *parent)
    : QObject(parent), m_signals(signalNumbers)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    // Set before the first handler goes in, or an early signal would be written to -1.
    g_writeEnd = pair[1];
    m_notifier = new QSocketNotifier(pair[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
    for (int number : m_signals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        ::sigaction(number, &action, &previous);
        m_previous.append(previous);
    }
}

SignalWatcher::~SignalWatcher()
{
    if (!m_notifier)
        return;
    // The handlers go back first, so that no signal writes to a descriptor closed below.
    for (qsizetype i = 0; i < m_signals.size(); ++i)
        ::sigaction(m_signals[i], &m_previous[i], nullptr);
    const int readEnd = static_cast<int>(m_notifier->socket());
    delete m_notifier;
    ::close(readEnd);
    ::close(g_writeEnd);
    g_writeEnd = -1;
}

void SignalWatcher::readSignals()
{
    unsigned char numbers[16];
    const ssize_t n = ::read(static_cast<int>(m_notifier->socket()), numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i)
        deliver(numbers[i]);
}

void SignalWatcher::deliver(int signalNumber)
{
    if (m_caught == 0)
        m_caught = signalNumber;
    emit caught(signalNumber);
}
