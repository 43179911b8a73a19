#include "setipd.h"

#include "eventwait.h"
#include "platform.h"
#include "quillipaddress.h"
#include "twips.h"
#include "udpendpoint.h"
#include "userprompts.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {

QIcon noIcon()
{
    // An empty QIcon would fall back to the application's icon.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

SetIPD::SetIPD(ProgramValues &, Platform &platform, QWidget *parent, const DownloadModeLink &link)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_platform(platform),
      m_link(link)
{
    setObjectName(QStringLiteral("SetIPD"));
    setWindowTitle(QStringLiteral("Set IP"));
    setWindowIcon(noIcon());
    setFixedSize(twipsToPixelsX(4680), twipsToPixelsY(1605));

    m_label = new QLabel(QStringLiteral("IP Address :"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setGeometry(twipsRect(480, 240, 975, 255));

    m_address = new QuillIPAddress(platform.prompts, this);
    m_address->setObjectName(QStringLiteral("QuillIPAddress1"));
    m_address->setFont(QFont(QStringLiteral("新細明體"), 9));
    m_address->setGeometry(twipsRect(1680, 240, 2655, 285));
    m_address->setAccessibleName(QStringLiteral("IP Address"));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("Command1"));
    m_ok->setGeometry(twipsRect(720, 960, 1215, 375));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Command2"));
    m_cancel->setGeometry(twipsRect(2640, 960, 1215, 375));
    connect(m_ok, &QPushButton::clicked, this, &SetIPD::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &SetIPD::reject);

    m_endpoint = m_platform.endpoints.createEndpoint(this);
    m_endpoint->setObjectName(QStringLiteral("Winsock1"));
    connect(m_endpoint, &UdpEndpoint::dataArrival, this, &SetIPD::onDataArrival);
    m_busyPortPending = !bindEndpoint();
}

SetIPD::~SetIPD()
{
    m_endpoint->close();
}

bool SetIPD::isListening() const
{
    return m_endpoint->state() != 0;
}

bool SetIPD::bindEndpoint()
{
    m_endpoint->setRemoteHost(m_link.broadcastHost);
    m_endpoint->setRemotePort(m_link.devicePort);
    return m_endpoint->bind(m_link.hostPort, m_link.localIp);
}

void SetIPD::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown again after it was closed: load again, as a fresh dialog would.
    if (m_closing && !event->spontaneous()) {
        m_closing = false;
        m_acknowledged = false;
        m_busyPortPending = !bindEndpoint();
    }
    // Told once the dialog is up; the dialog stays so the user can leave with Cancel.
    if (m_busyPortPending) {
        m_busyPortPending = false;
        QTimer::singleShot(0, this, &SetIPD::reportBusyPort);
    }
}

void SetIPD::reportBusyPort()
{
    if (m_closing)
        return;
    m_platform.prompts.showMessage(
        this, titledMessage(HostPortBusyMessage(m_link.hostPort), MessageBoxRequest::Icon::Exclamation));
}

void SetIPD::done(int result)
{
    m_closing = true;
    m_endpoint->close();
    QDialog::done(result);
}

void SetIPD::onOk()
{
    const QString address = m_address->ipAddress();
    if (!IsValidDownloadModeAddress(address)) {
        m_platform.prompts.showMessage(this, titledMessage(InvalidDownloadModeAddressMessage(address),
                                                           MessageBoxRequest::Icon::Exclamation));
        return;
    }
    // The other window may have let the port go since the dialog opened.
    if (!isListening() && !bindEndpoint()) {
        reportBusyPort();
        return;
    }
    m_acknowledged = false;
    m_endpoint->setRemoteHost(m_link.broadcastHost);
    // The port too: after any datagram on port 8001 the endpoint's remote port is that
    // sender's, and the devices listen on 8888 whoever wrote last.
    m_endpoint->setRemotePort(m_link.devicePort);
    // A failed send is silent; the wait then ends in "Set IP Fail".
    m_endpoint->sendData(SetIpRequest(address));
    WaitForSetIpAck(m_link.ackSeconds);
}

void SetIPD::WaitForSetIpAck(double limitSeconds)
{
    const int generation = ++m_waitGeneration;
    QPointer<SetIPD> alive(this);
    waitUntil(limitSeconds,
              [&] { return !alive || m_acknowledged || m_closing || m_waitGeneration != generation; });
    if (!alive || m_acknowledged || m_closing)
        return;
    // OK pressed again during this wait: the newer wait has answered for both requests.
    if (m_waitGeneration != generation)
        return;
    m_platform.prompts.showMessage(
        this, titledMessage(QStringLiteral("Set IP Fail"), MessageBoxRequest::Icon::Information));
}

void SetIPD::onDataArrival()
{
    const QByteArray datagram = m_endpoint->getData();
    if (m_closing || !IsSetIpAck(datagram))
        return;
    m_acknowledged = true;
    // Further acknowledgements while the box is up would only stack more boxes.
    m_closing = true;
    m_platform.prompts.showMessage(
        this, titledMessage(QStringLiteral("Set IP OK"), MessageBoxRequest::Icon::Information));
    accept();
}
