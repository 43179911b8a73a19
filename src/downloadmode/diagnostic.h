#pragma once

#include "diagnosticlistener.h"
#include "downloadmodeprotocol.h"

#include <QWidget>

class QListWidget;
class QShowEvent;
class QCloseEvent;
struct Platform;
struct ProgramValues;

// The non-modal window that lists what a device in download mode reports while it
// tests itself. Its DiagnosticListener listens on host port 8001 from load until the
// window is closed; the window shows each update in the list. It never sends. Closing only
// hides it and frees the port: showing it again loads it afresh.
class Diagnostic : public QWidget
{
    Q_OBJECT
public:
    Diagnostic(ProgramValues &values, Platform &platform, QWidget *parent = nullptr,
               const DownloadModeLink &link = DownloadModeLink());
    ~Diagnostic() override;

    QListWidget *list() const { return m_list; }
    bool isListening() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void load();
    void showUpdate(const DiagnosticListUpdate &update);
    void reportBusyPort();

    Q_DISABLE_COPY(Diagnostic)
    ProgramValues &m_values;
    Platform &m_platform;
    QListWidget *m_list = nullptr;
    DiagnosticListener m_listener;
    bool m_loaded = false;
    bool m_busyPortPending = false;
    bool m_scrollPending = false;
};
