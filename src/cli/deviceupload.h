#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class TftpUpload;
class UdpEndpointFactory;
class ProgressDisplay;

// One firmware upload to one device, wired as the Download dialog wires it: the
// endpoint on port 14321 with the device's port 69 as its remote end, the one-second
// timer behind a RetransmissionTimer, and TftpUpload deciding every packet. run()
// returns when the upload has an outcome, which TftpUpload always reaches (at the
// latest by its time-out).
class DeviceUpload : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 LocalPort = 14321;

    struct Outcome
    {
        bool finished = false;
        // The Download dialog's words for the outcome, or ours where it shows none.
        QString text;
    };

    DeviceUpload(UdpEndpointFactory &endpoints, ProgressDisplay &progress, QObject *parent = nullptr);

    // `localIp` and `interfaceName` empty: bound on every local address.
    Outcome run(const QByteArray &image, const QString &deviceIp, const QString &localIp,
                const QString &interfaceName);

private:
    Q_DISABLE_COPY(DeviceUpload)
    UdpEndpointFactory &m_endpoints;
    ProgressDisplay &m_progress;
};
