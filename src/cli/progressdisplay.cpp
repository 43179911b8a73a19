#include "progressdisplay.h"

#include "console.h"

#include <algorithm>

ProgressDisplay::ProgressDisplay(Console &console) : m_console(console) {}

void ProgressDisplay::begin(const QString &device)
{
    m_device = device;
    m_shown = -1;
    m_open = true;
    show(0);
}

void ProgressDisplay::show(int percent)
{
    if (!m_open)
        return;
    percent = std::clamp(percent, 0, 100);
    if (m_console.errIsTerminal()) {
        if (percent == m_shown)
            return;
        m_shown = percent;
        const int filled = percent * BarWidth / 100;
        m_console.statusFragment(QStringLiteral("\r%1 [%2%3] %4%")
                                     .arg(m_device)
                                     .arg(QString(filled, QLatin1Char('#')))
                                     .arg(QString(BarWidth - filled, QLatin1Char(' ')))
                                     .arg(percent, 3));
        return;
    }
    const int step = percent / 10 * 10;
    if (step <= m_shown)
        return;
    m_shown = step;
    m_console.status(QStringLiteral("%1: %2%").arg(m_device).arg(step));
}

void ProgressDisplay::end()
{
    if (m_open && m_console.errIsTerminal())
        m_console.statusFragment(QStringLiteral("\n"));
    m_open = false;
}
