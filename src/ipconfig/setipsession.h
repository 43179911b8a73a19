#pragma once

#include "hostadapters.h"
#include "userprompts.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The set-IP exchange of one opening of the Set IP dialog: the 32-byte buffer from
// which every request and the follow-up go out, the dialog's own sequence counter,
// and the acceptance of the device's reply. It sends nothing and shows nothing; the
// dialog does both with what this returns.
class SetIpSession
{
public:
    static constexpr int BufferLength = 32;
    static constexpr int MinimumReplyLength = 24;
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

    // Whether a received datagram answers the latest request, and how.
    Reply takeReply(const QByteArray &datagram) const;
    // The follow-up after a success: the buffer with operation 0xA0 0x99.
    QByteArray followUp();

    // The box for an accepted reply, in the words of the current mode.
    MessageBoxRequest resultMessage(Reply reply) const;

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
// the request may go out. The texts are compared as shown: a part "00" is not "0".
std::optional<QString> staticIpInputProblem(const QString &ip, const QString &mask);

// The HostAdapters entry whose address is `selectedAdapterIp`; the last match wins,
// and `previous` stays when none matches. The whole address is compared, so
// 192.168.1.1 does not choose an adapter 192.168.1.10.
int chooseAdapterIndex(const HostAdapterTable &adapters, int adapterCount, const QString &selectedAdapterIp,
                       int previous);

// An address text without the filler that may follow it in its field.
QString addressWithoutFiller(const QString &text);
