#pragma once

#include "downloadmodeprotocol.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QShowEvent;
class QuillIPAddress;
class UdpEndpoint;
struct Platform;
struct ProgramValues;

// The Set-IP dialog for a device in download mode. It checks the typed address,
// broadcasts a SetIpRequest from host port 8001 and waits up to three seconds, with
// the event loop running, for any device's SetIpAck. An acknowledgement closes the
// dialog whenever it arrives; a wait that runs out leaves it open for another try.
// The request names no device, so the dialog reads no selection.
class SetIPD : public QDialog
{
    Q_OBJECT
public:
    SetIPD(ProgramValues &values, Platform &platform, QWidget *parent = nullptr,
           const DownloadModeLink &link = DownloadModeLink());
    ~SetIPD() override;

    QuillIPAddress *addressControl() const { return m_address; }
    bool isListening() const;
    bool SetIpAcknowledged() const { return m_acknowledged; }

    // Every way out closes the endpoint, which frees host port 8001.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool bindEndpoint();
    void reportBusyPort();
    void onOk();
    void onDataArrival();
    void WaitForSetIpAck(double limitSeconds);

    Q_DISABLE_COPY(SetIPD)
    Platform &m_platform;
    DownloadModeLink m_link;
    QLabel *m_label = nullptr;
    QuillIPAddress *m_address = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    UdpEndpoint *m_endpoint = nullptr;
    bool m_acknowledged = false;
    bool m_closing = false;
    bool m_busyPortPending = false;
    // Bumped by every wait; an older wait that sees a newer one ends quietly.
    int m_waitGeneration = 0;
};
