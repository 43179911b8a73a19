#pragma once

#include "hostnet/hostadapters.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The bytes of the Set-IP exchange: the 32-byte buffer from which every request and
// the follow-up go out, the exchange's own sequence counter, the mode that chooses the
// words of the answers, and the acceptance of a reply's bytes. Bytes 4..31 and the
// mode outlive one opening of the dialog (the main window keeps the session); load()
// starts each opening. It sends nothing and shows nothing.
class SetIpSession
{
public:
    static constexpr int BufferLength = 32;
    static constexpr int MinimumReplyLength = 24;
    // The first operation byte of the discovery request and its replies.
    static constexpr quint8 DiscoveryOperation = 0x10;
    static constexpr int ResultOffset = 21;

    enum class Mode
    {
        None = 0,
        StaticIp = 1,
        Dhcp = 2
    };
    enum class Reply
    {
        Ignored,
        Success,
        Failure
    };

    SetIpSession();

    // A new opening: sequence 0 and the magic in bytes 0..3; the rest of the buffer
    // stays as it was.
    void load();
    // The start of every OK click, before the input is checked.
    void nextRequest();
    // `ip`, `mask` and `gateway` as inetAddr gives them.
    void buildStaticIpRequest(const QByteArray &deviceMac, const QByteArray &hostMac, const QByteArray &ip,
                              const QByteArray &mask, const QByteArray &gateway);
    // Leaves bytes 20..31 as they are.
    void buildEnableDhcpRequest(const QByteArray &deviceMac, const QByteArray &hostMac);

    // Whether a received datagram answers the latest request, and how: the magic, the
    // latest sequence number and an operation outside the discovery family.
    Reply takeReply(const QByteArray &datagram) const;
    // The follow-up after a success: the buffer with operation 0xA0 0x99.
    QByteArray followUp();

    const QByteArray &buffer() const { return m_buffer; }
    qint16 sequence() const { return m_sequence; }
    Mode mode() const { return m_mode; }

private:
    void writeMacs(const QByteArray &deviceMac, const QByteArray &hostMac);

    QByteArray m_buffer;
    qint16 m_sequence = 0;
    Mode m_mode = Mode::None;
};

// The warning for a static request's input as the dialog shows it, or nothing when
// the request may go out: the address rule of addresscheck.h, then a mask that is or
// reads as 0.0.0.0. The gateway is not checked.
std::optional<QString> staticIpInputProblem(const QString &ip, const QString &mask);

// The HostAdapters entry whose address is `selectedAdapterIp`; the last match wins,
// and `previous` stays when none matches. The whole address is compared, so
// 192.168.1.1 does not choose an adapter 192.168.1.10.
int chooseAdapterIndex(const HostAdapterTable &adapters, int adapterCount, const QString &selectedAdapterIp,
                       int previous);

// An address text without the filler that may follow it in its field.
QString addressWithoutFiller(const QString &text);
