#pragma once

#include "downloadmodeprotocol.h"

#include <QWidget>

class QListWidget;
class QShowEvent;
class QCloseEvent;
class UdpEndpoint;
struct Platform;
struct ProgramValues;

// The non-modal window that lists what a device in download mode reports while it
// tests itself. It listens on host port 8001 from load until it is closed and turns
// each recognised diagnostic message into list lines; it never sends. Closing only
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
    void onDataArrival();
    void reportBusyPort();

    Q_DISABLE_COPY(Diagnostic)
    ProgramValues &m_values;
    Platform &m_platform;
    DownloadModeLink m_link;
    QListWidget *m_list = nullptr;
    UdpEndpoint *m_endpoint = nullptr;
    bool m_loaded = false;
    bool m_busyPortPending = false;
    bool m_scrollPending = false;
};
