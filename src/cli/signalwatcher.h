#pragma once

#include <QList>
#include <QObject>
#include <csignal>

class QSocketNotifier;

// Turns terminating signals into an event of the event loop: the handler only writes
// the signal's number into a socket pair, and `caught` is emitted from the loop, where
// the command can end its work in order (tell the devices, print what it has). While
// it lives, the signals do not end the process; the previous handlers come back with
// its end. One watcher at a time.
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
    void readSignals();

    Q_DISABLE_COPY(SignalWatcher)
    QList<int> m_signals;
    QList<struct sigaction> m_previous;
    QSocketNotifier *m_notifier = nullptr;
    int m_caught = 0;
};
