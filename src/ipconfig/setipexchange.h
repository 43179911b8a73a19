#pragma once

#include "setipsession.h"

#include <QObject>
#include <QString>
#include <optional>

class Clock;
class UdpEndpoint;
class UdpEndpointFactory;
struct DeviceTarget;
struct HostAdapter;
struct ProgramValues;

// One Set-IP exchange with one device, for the dialog and the companion alike: the
// adapter choice, `sock1` tied to that adapter on port 4001, the requests broadcast to
// port 4000, the acceptance of the device's answer and the follow-up after a success.
// Only an answer from the selected device's address counts: that is the address the
// list shows it under, whether it answers by unicast or broadcast. The packet bytes
// are SetIpSession's, which the caller may keep from one exchange to the next. It
// reports outcomes and shows nothing.
class SetIpExchange : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        SetIpOk,
        SetDhcpOk,
        SetIpFailure,
        SetDhcpFailure,
        InvalidInput,    // the address rule's or the mask's warning
        PortUnavailable, // sock1 could not be bound
        SendFailed
    };
    struct Report
    {
        Outcome outcome;
        QString text; // the program's words for it
    };

    SetIpExchange(UdpEndpointFactory &endpoints, Clock &clock, SetIpSession &session,
                  QObject *parent = nullptr);
    ~SetIpExchange() override;

    // The dialog's load: chooses the adapter `device` answered on (written to
    // SelectedAdapterIndex), binds sock1 there and starts the session's new opening. The
    // request carries the device's MAC; only its own address's answer counts. A report
    // only when the bind failed; the exchange stays usable.
    std::optional<Report> open(ProgramValues &values, const DeviceTarget &device);
    // The adapter chosen by open().
    const HostAdapter &adapter() const;

    // One OK click. The sequence number is used up even when the input is refused.
    // A report when nothing was sent.
    std::optional<Report> requestStaticIp(const QString &ip, const QString &mask, const QString &gateway);
    std::optional<Report> requestDhcp();

    // After a success has been shown: the follow-up. A report when it could not go out.
    std::optional<Report> sendFollowUp();

    // Runs the clock until an answer is taken or `seconds` have passed (the companion;
    // the dialog has no time-out).
    std::optional<Outcome> waitForAnswer(double seconds);

    void close();
    UdpEndpoint *endpoint() const { return m_sock1; }
    const SetIpSession &session() const { return m_session; }

    // The words of a device's answer in the session's current mode.
    static QString text(Outcome outcome);

signals:
    // An accepted answer, SetIpOk/SetDhcpOk or SetIpFailure/SetDhcpFailure. After a
    // success the buffer already holds the follow-up; sendFollowUp() sends it.
    void answered(SetIpExchange::Outcome outcome);

private:
    std::optional<Report> send(const QByteArray &datagram, const QString &what);
    void onDataArrival(qint64 byteCount);

    Q_DISABLE_COPY(SetIpExchange)
    UdpEndpointFactory &m_endpoints;
    Clock &m_clock;
    SetIpSession &m_session;
    ProgramValues *m_values = nullptr;
    UdpEndpoint *m_sock1 = nullptr;
    QString m_deviceIp;
    QByteArray m_deviceMac;
    std::optional<Outcome> m_lastAnswer;
};
