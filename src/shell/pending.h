#pragma once

#include "platform/clock.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The short progress dialog before the discovery request goes out. run() shows it
// modally for 15 steps, keeping events running; Cancel shortens the wait only.
class pending : public QDialog
{
    Q_OBJECT
public:
    explicit pending(QWidget *parent = nullptr, double stepSeconds = 0.2, Clock &clock = systemClock());

    void run();
    bool cancelled() const { return m_cancelled; }

protected:
    void reject() override;

private:
    Q_DISABLE_COPY(pending)
    QLabel *m_label;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    double m_stepSeconds;
    Clock &m_clock;
    bool m_cancelled = false;
};
