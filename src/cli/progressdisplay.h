#pragma once

#include <QString>

class Console;

// The per-cent progress of one upload on standard error: on a terminal a bar redrawn
// in place, otherwise a plain line at 0 % and at every further tenth, so that a log
// file stays short. Each change is written at once; nothing waits for the screen.
class ProgressDisplay
{
public:
    static constexpr int BarWidth = 30;

    explicit ProgressDisplay(Console &console);

    void begin(const QString &device);
    void show(int percent);
    // Ends the bar's line (a terminal) before the outcome is printed.
    void end();

private:
    Q_DISABLE_COPY(ProgressDisplay)
    Console &m_console;
    QString m_device;
    int m_shown = -1;
    bool m_open = false;
};
