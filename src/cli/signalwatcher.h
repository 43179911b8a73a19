#pragma once

#include <QList>
#include <QObject>
#include <csignal>

class QSocketNotifier;

#ifdef Q_OS_WIN
// The console's close button stands for the hang-up of a terminal.
inline constexpr int SIGHUP = 1;
#endif

// Turns terminating signals into an event of the event loop: the handler only writes
// the signal's number into a socket pair, and `caught` is emitted from the loop, where
// the command can end its work in order (tell the devices, print what it has). While
// it lives, the signals do not end the process; the previous handlers come back with
// its end. One watcher at a time. On Windows the console's events take the signals'
// place: Ctrl+C is SIGINT, Ctrl+Break, log-off and shut-down SIGTERM, closing the
// console window SIGHUP; the system ends the process once the handler returns, so for
// the last three the handler waits (a few seconds at most) until the watcher's command
// has finished.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~SignalWatcher() override;

    // The first signal caught, or 0.
    int caughtSignal() const { return m_caught; }

signals:
    void caught(int signalNumber);

private:
    void deliver(int signalNumber);

    Q_DISABLE_COPY(SignalWatcher)
    QList<int> m_signals;
#ifdef Q_OS_WIN
    friend void deliverConsoleSignal(SignalWatcher *watcher, int signalNumber);
    bool m_installed = false;
#else
    void readSignals();
    QList<struct sigaction> m_previous;
    QSocketNotifier *m_notifier = nullptr;
#endif
    int m_caught = 0;
};
