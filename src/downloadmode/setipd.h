#pragma once

#include "downloadmodeprotocol.h"
#include "downloadmodesetip.h"

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QuillIPAddress;
struct Platform;
struct ProgramValues;

// The Set-IP dialog for a device in download mode: the address control and two
// buttons over DownloadModeSetIp, which checks the typed address, broadcasts the
// request and waits up to three seconds for any device's acknowledgement. An
// acknowledgement closes the dialog whenever it arrives; a wait that runs out leaves
// it open for another try. The request names no device, so the dialog reads no
// selection.
class SetIPD : public QDialog
{
    Q_OBJECT
public:
    SetIPD(ProgramValues &values, Platform &platform, QWidget *parent = nullptr,
           const DownloadModeLink &link = DownloadModeLink());
    ~SetIPD() override;

    QuillIPAddress *addressControl() const { return m_address; }
    bool isListening() const { return m_exchange.isListening(); }
    bool SetIpAcknowledged() const { return m_exchange.acknowledged(); }

    // Every way out closes the endpoint, which frees host port 8001.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reportBusyPort();
    void onOk();
    void onAcknowledgement();

    Q_DISABLE_COPY(SetIPD)
    Platform &m_platform;
    DownloadModeLink m_link;
    QLabel *m_label = nullptr;
    QuillIPAddress *m_address = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    DownloadModeSetIp m_exchange;
    bool m_closing = false;
    bool m_busyPortPending = false;
};
