#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class UdpEndpointFactory;
class ProgressDisplay;
struct UploadResult;

// One firmware upload to one device through the Download dialog's exchange
// (FirmwareUpload, lock-step). run() returns when the upload has an outcome, which it
// always reaches (at the latest by its time-out).
class DeviceUpload : public QObject
{
    Q_OBJECT
public:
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
    // The window's words for a result, ours where it shows none.
    static QString resultText(const UploadResult &result);

private:
    Q_DISABLE_COPY(DeviceUpload)
    UdpEndpointFactory &m_endpoints;
    ProgressDisplay &m_progress;
};
