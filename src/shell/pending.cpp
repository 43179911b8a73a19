/*
 * Shows a timed wait as a plain loop instead of through exec(): each pass sets the bar, then hands
 * control to the clock's delay(). Cancel, Escape and the close box only set a flag that the loop
 * reads before its next step, so run() itself hides the dialog and returns to its caller.
 */
#include "shell/pending.h"

#include "platform/twips.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

pending::pending(QWidget *parent, double stepSeconds, Clock &clock)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_label(new QLabel(this)), m_progress(new QProgressBar(this)), m_cancel(new QPushButton(this)),
      m_stepSeconds(stepSeconds), m_clock(clock)
{
    setObjectName(QStringLiteral("pending"));
    setWindowTitle(QStringLiteral("Searching..."));
    setWindowModality(Qt::ApplicationModal);

    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setGeometry(twipsRect(120, 240, 5295, 375));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);

    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setGeometry(twipsRect(120, 840, 5295, 495));
    m_progress->setRange(0, 14);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Search progress"));

    m_cancel->setObjectName(QStringLiteral("Command1"));
    m_cancel->setGeometry(twipsRect(2040, 1560, 1455, 375));
    m_cancel->setText(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    setDesignClientSize(this, 5535, 2160);
}

void pending::run()
{
    // Clears a cancel from an earlier run, so that the dialog can be run again.
    m_cancelled = false;
    m_label->setText(QStringLiteral("Searching for ") + QStringLiteral("Wireless Device") +
                     QStringLiteral(" on the network."));
    show();
    // Values 0 to 14 make 15 passes, 3 seconds at the default step of 0.2. A cancel during a delay
    // counts once that delay returns.
    for (int i = 0; i <= 14; ++i) {
        if (m_cancelled)
            break;
        m_progress->setValue(i);
        m_clock.delay(m_stepSeconds);
    }
    hide();
}

void pending::reject()
{
    // Escape or the close box count as Cancel; the loop closes the dialog itself.
    m_cancelled = true;
}
