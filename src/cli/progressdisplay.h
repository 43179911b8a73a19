#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

class Console;

// The progress of the uploads on standard error. On a terminal one line per running
// transfer, "DEVICE [bar] NN%", redrawn in place (at most every 50 ms while the figures
// move), and each outcome printed above them when its transfer ends. Otherwise, for a
// log, one line per device when it starts and one when it ends, never one per figure.
// Nothing waits for the screen; once standard error cannot be written (a closed pipe),
// nothing more is written to it.
class ProgressDisplay
{
public:
    static constexpr int BarWidth = 30;

    // `redrawMilliseconds`: the least time between two redraws while figures move.
    explicit ProgressDisplay(Console &console, qint64 redrawMilliseconds = 50);

    void begin(const QString &device, qint64 bytes);
    void show(const QString &device, int percent);
    // The device's transfer is over: its line gives way to "DEVICE: text".
    void end(const QString &device, const QString &text);

private:
    struct Line
    {
        QString device;
        int percent = 0;
    };
    bool writable() const;
    QString barLine(const Line &line) const;
    void redraw(const QString &above = QString());

    Q_DISABLE_COPY(ProgressDisplay)
    Console &m_console;
    qint64 m_redrawMilliseconds;
    QList<Line> m_lines;
    int m_drawn = 0;
    QElapsedTimer m_sinceDrawn;
    bool m_dirty = false;
};
