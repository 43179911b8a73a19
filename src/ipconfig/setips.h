#pragma once

#include "setipsession.h"

#include <QDialog>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QuillIPAddress;
class UdpEndpoint;
struct HostAdapter;
struct Platform;
struct ProgramValues;

// The Set IP dialog: gives the device chosen in the list a static address, mask and
// gateway or switches it to DHCP. It owns `sock1`, tied to the adapter on which the
// device answered the search, sends every request as a broadcast from it and shows
// the device's answer. Packet layout and acceptance are SetIpSession's; the number
// fields are QuillIPAddress. Shown with exec(); nothing waits inside it.
class Setips : public QDialog
{
    Q_OBJECT
public:
    Setips(ProgramValues &values, Platform &platform, QWidget *parent = nullptr);
    ~Setips() override;

public slots:
    void done(int result) override;

private:
    void buildControls();
    void load();
    void option1Selected();
    void option2Selected();
    void command2Click();
    void sock1DataArrival(qint64 byteCount);
    void sendBuffer(const QByteArray &datagram);
    const HostAdapter &selectedAdapter() const;
    void warn(const QString &text);

    Q_DISABLE_COPY(Setips)
    ProgramValues &m_values;
    Platform &m_platform;
    SetIpSession m_session;
    UdpEndpoint *m_sock1 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QRadioButton *m_option1 = nullptr;
    QRadioButton *m_option2 = nullptr;
    std::array<QuillIPAddress *, 3> m_addresses{};
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
};
