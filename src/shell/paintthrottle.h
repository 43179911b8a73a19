#pragma once

#include <QObject>
#include <QTimer>

class Clock;
class QWidget;

// Holds a window's repaints to one per interval while a search lists its devices. A
// network answers a search over tens of milliseconds, so the window lists one burst
// every few datagrams; each burst asks for a repaint of the list, its scroll bar and
// the count, and that repaint costs more than listing the burst itself. A repaint
// asked for within the interval after the previous one waits for its end; the list's
// entries, the count and the commands change at once all the same. Repaints that no
// listing asked for pass as they come.
class PaintThrottle : public QObject
{
public:
    static constexpr int IntervalMs = 16;

    PaintThrottle(QWidget *window, const Clock &clock);

    // Entries were listed: the repaint they ask for may wait.
    void listed() { m_listed = true; }
    // Repaints held back so far (for tests).
    int held() const { return m_held; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release();

    QWidget *m_window;
    const Clock &m_clock;
    QTimer m_release;
    qint64 m_lastPaintNs = 0;
    bool m_painted = false;
    bool m_listed = false;
    int m_held = 0;
};
