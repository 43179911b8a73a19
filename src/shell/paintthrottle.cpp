#include "shell/paintthrottle.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {
constexpr qint64 IntervalNs = qint64(PaintThrottle::IntervalMs) * 1000 * 1000;
}

PaintThrottle::PaintThrottle(QWidget *window, const Clock &clock)
    : QObject(window), m_window(window), m_clock(clock)
{
    m_release.setSingleShot(true);
    connect(&m_release, &QTimer::timeout, this, &PaintThrottle::release);
    window->installEventFilter(this);
}

bool PaintThrottle::eventFilter(QObject *watched, QEvent *event)
{
    // The window's one request to paint what changed; Qt posts no other until it ran.
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    const qint64 now = m_clock.nanoseconds();
    if (m_listed && m_painted && now - m_lastPaintNs < IntervalNs) {
        if (!m_release.isActive()) {
            ++m_held;
            m_release.start(static_cast<int>((IntervalNs - (now - m_lastPaintNs) + 999999) / 1000000));
        }
        return true;
    }
    m_release.stop();
    m_listed = false;
    m_painted = true;
    m_lastPaintNs = now;
    return false;
}

void PaintThrottle::release()
{
    // The interval is over by the timer, whatever the clock says.
    m_listed = false;
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
