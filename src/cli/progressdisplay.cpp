/*
 * Turns transfer events into plain status lines or into a block of bars redrawn with terminal
 * escapes. On a terminal begin() adds a bar, show() changes its figure and end() removes it, and
 * redraw() rewrites the whole block as one fragment. Between draws the cursor rests just below the
 * block, so m_drawn must equal the number of bars last written.
 */
#include "progressdisplay.h"

#include "console.h"
#include "deviceoutput.h"

#include <algorithm>

ProgressDisplay::ProgressDisplay(Console &console, qint64 redrawMilliseconds)
    : m_console(console), m_redrawMilliseconds(redrawMilliseconds)
{
}

bool ProgressDisplay::writable() const
{
    return !m_console.statusFailed();
}

void ProgressDisplay::begin(const QString &device, qint64 bytes)
{
    if (!writable())
        return;
    if (!m_console.errIsTerminal()) {
        m_console.status(QStringLiteral("%1: sending %2 bytes").arg(device).arg(bytes));
        return;
    }
    m_lines.append({device, 0});
    redraw();
}

void ProgressDisplay::show(const QString &device, int percent)
{
    if (!writable() || !m_console.errIsTerminal())
        return;
    // barLine() relies on this range: above 100 its count of blanks would be negative.
    percent = std::clamp(percent, 0, 100);
    for (Line &line : m_lines) {
        if (line.device != device)
            continue;
        if (line.percent == percent)
            return;
        line.percent = percent;
        m_dirty = true;
        break;
    }
    // With the default 50 ms, a figure changed 20 ms after a draw only sets m_dirty; no timer
    // draws it, so it waits for a later call that redraws.
    if (m_dirty && (!m_sinceDrawn.isValid() || m_sinceDrawn.elapsed() >= m_redrawMilliseconds))
        redraw();
}

void ProgressDisplay::end(const QString &device, const QString &text)
{
    if (!writable())
        return;
    const QString outcome = QStringLiteral("%1: %2").arg(device, Apctl::printableText(text));
    if (!m_console.errIsTerminal()) {
        m_console.status(outcome);
        return;
    }
    // The line's last figure is shown before the line gives way.
    if (m_dirty)
        redraw();
    m_lines.removeIf([&device](const Line &line) { return line.device == device; });
    redraw(outcome);
}

QString ProgressDisplay::barLine(const Line &line) const
{
    // Integer division rounds down: 50 fills 15 of the 30 cells, 99 fills 29, and only 100 fills
    // the bar.
    const int filled = line.percent * BarWidth / 100;
    return QStringLiteral("%1 [%2%3] %4%")
        .arg(line.device, QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char(' ')))
        .arg(line.percent, 3);
}

void ProgressDisplay::redraw(const QString &above)
{
    // Up to the first line drawn last time, then every line again, each ended by
    // clearing what a longer line left; below the last one, the rest of the screen.
    QString text;
    // Skipped for 0, which terminals commonly take as 1 and would move up over a line not drawn
    // here.
    if (m_drawn > 0)
        text += QStringLiteral("\x1b[%1A").arg(m_drawn);
    if (!above.isEmpty())
        text += QLatin1Char('\r') + above + QStringLiteral("\x1b[K\n");
    for (const Line &line : m_lines)
        text += QLatin1Char('\r') + barLine(line) + QStringLiteral("\x1b[K\n");
    if (m_lines.size() < m_drawn)
        text += QStringLiteral("\x1b[J");
    m_drawn = static_cast<int>(m_lines.size());
    m_dirty = false;
    m_sinceDrawn.start();
    m_console.statusFragment(text);
}
