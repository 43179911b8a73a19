#include "setips.h"

#include "inetaddr.h"
#include "management/managementpackets.h"
#include "management/programvalues.h"
#include "platform.h"
#include "propertybag.h"
#include "quillipaddress.h"
#include "twips.h"
#include "udpendpoint.h"
#include "userprompts.h"

#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString Broadcast = QStringLiteral("255.255.255.255");

QLabel *addLabel(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

// An option button has no caption of its own: it is named after the label beside it,
// and a click on that label selects it. Its circle may be larger than the design
// height (a high scale factor); the button then grows about its centre line.
class OptionCaption : public QObject
{
public:
    OptionCaption(QRadioButton *option, QLabel *caption) : QObject(caption), m_option(option)
    {
        option->setAccessibleName(caption->text());
        caption->installEventFilter(this);
        const int needed = option->sizeHint().height();
        if (option->height() < needed) {
            QRect geometry = option->geometry();
            geometry.setTop(geometry.center().y() - needed / 2);
            geometry.setHeight(needed);
            option->setGeometry(geometry);
        }
        option->resize(qMax(option->width(), option->sizeHint().width()), option->height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_option->isEnabled()) {
            m_option->setFocus(Qt::MouseFocusReason);
            m_option->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QRadioButton *m_option;
};

} // namespace

Setips::Setips(ProgramValues &values, Platform &platform, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_values(values), m_platform(platform)
{
    setObjectName(QStringLiteral("Setips"));
    buildControls();
    // Address controls wider than designed (a wide font) must not be cut by the frame.
    growToFitChildren(m_frame1, twipsToPixelsX(120));
    setDesignClientSize(this, 4680, 3615);
    load();
}

Setips::~Setips()
{
    if (m_sock1)
        m_sock1->close();
}

void Setips::buildControls()
{
    m_frame1 = new QGroupBox(QStringLiteral("Set IP"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(twipsRect(240, 240, 4215, 2535));

    m_option1 = new QRadioButton(m_frame1);
    m_option1->setObjectName(QStringLiteral("Option1"));
    m_option1->setGeometry(twipsRect(240, 360, 375, 195));
    new OptionCaption(m_option1,
                      addLabel(m_frame1, "Label3", QStringLiteral("Set IP"), twipsRect(840, 360, 1935, 375)));
    addLabel(m_frame1, "Label2", QStringLiteral("IP"), twipsRect(960, 720, 375, 255));
    addLabel(m_frame1, "Label4", QStringLiteral("Mask"), twipsRect(960, 1080, 615, 255));
    addLabel(m_frame1, "Label5", QStringLiteral("Gateway"), twipsRect(960, 1440, 855, 255));

    // The three controls come up from their design values like any saved layout.
    PropertyBag design;
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(9);
    design.setProperty(QStringLiteral("Font"), tahoma);
    const std::array<int, 3> tops{720, 1080, 1440};
    const std::array<QString, 3> names{QStringLiteral("IP"), QStringLiteral("Mask"),
                                       QStringLiteral("Gateway")};
    for (size_t i = 0; i < m_addresses.size(); ++i) {
        auto *address = new QuillIPAddress(m_platform.prompts, m_frame1);
        address->setObjectName(QStringLiteral("QuillIPAddress%1").arg(i + 1));
        address->setAccessibleName(names[i]);
        address->ReadProperties(design, m_frame1->font());
        address->setGeometry(twipsRect(2040, tops[i], 2010, 285));
        m_addresses[i] = address;
    }

    m_option2 = new QRadioButton(m_frame1);
    m_option2->setObjectName(QStringLiteral("Option2"));
    m_option2->setGeometry(twipsRect(240, 2040, 255, 195));
    new OptionCaption(m_option2, addLabel(m_frame1, "Label1", QStringLiteral("Enable DHCP"),
                                          twipsRect(840, 2040, 1935, 255)));

    m_command2 = new QPushButton(QStringLiteral("OK"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(twipsRect(600, 3000, 855, 375));
    m_command1 = new QPushButton(QStringLiteral("EXIT"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twipsRect(3120, 3000, 855, 375));

    connect(m_option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            option1Selected();
    });
    connect(m_option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            option2Selected();
    });
    connect(m_command2, &QPushButton::clicked, this, &Setips::command2Click);
    connect(m_command1, &QPushButton::clicked, this, &QDialog::reject);
}

void Setips::load()
{
    setWindowIcon(QIcon());
    setWindowTitle(QStringLiteral("Set IP"));

    m_values.SelectedAdapterIndex =
        chooseAdapterIndex(m_values.HostAdapters, m_values.AdapterCount, m_values.SelectedAdapterIp,
                           m_values.SelectedAdapterIndex);
    // Tied to the adapter, sock1 also hears a device that answers by broadcast. Its
    // interface is taken only from an entry that really has this address.
    const HostAdapter &adapter = selectedAdapter();
    const QString ip = addressWithoutFiller(m_values.SelectedAdapterIp);
    const QString interfaceName =
        addressWithoutFiller(adapter.IpText) == ip ? adapter.InterfaceName : QString();

    m_sock1 = m_platform.endpoints.createEndpoint(this);
    m_sock1->setObjectName(QStringLiteral("sock1"));
    connect(m_sock1, &UdpEndpoint::dataArrival, this, &Setips::sock1DataArrival);
    // Its error event stays unheard: a failing bind or send is reported where it happens.
    m_sock1->setRemoteHost(Broadcast);
    m_sock1->setRemotePort(Management::DevicePort);
    if (!m_sock1->bind(Management::HostPort, ip, interfaceName))
        warn(QStringLiteral("UDP port %1 on %2 cannot be opened, so no answer of the device can arrive: %3")
                 .arg(Management::HostPort)
                 .arg(ip, m_sock1->errorString()));

    m_session.load();

    for (QuillIPAddress *address : m_addresses)
        address->setEnabled(false);
    m_option2->setChecked(true);
}

const HostAdapter &Setips::selectedAdapter() const
{
    return m_values
        .HostAdapters[static_cast<size_t>(qBound(0, m_values.SelectedAdapterIndex, MaxHostAdapters - 1))];
}

void Setips::option1Selected()
{
    for (QuillIPAddress *address : m_addresses)
        address->setEnabled(true);
    const HostAdapter &adapter = selectedAdapter();
    // The proposal: the adapter's own address plus one in the last number.
    m_addresses[0]->setIpAddress(adapter.IpText);
    m_addresses[0]->setIPValue(3, m_addresses[0]->IPValue(3) + 1);
    m_addresses[1]->setIpAddress(adapter.MaskText);
    m_addresses[2]->setIpAddress(adapter.GatewayText);
}

void Setips::option2Selected()
{
    for (QuillIPAddress *address : m_addresses)
        address->setEnabled(false);
}

void Setips::command2Click()
{
    // The number is used up even when the input is refused below.
    m_session.nextRequest();
    const HostAdapter &adapter = selectedAdapter();
    if (m_option1->isChecked()) {
        const QString ip = m_addresses[0]->ipAddress();
        const QString mask = m_addresses[1]->ipAddress();
        const QString gateway = m_addresses[2]->ipAddress();
        if (const auto problem = staticIpInputProblem(ip, mask)) {
            warn(*problem);
            return;
        }
        m_session.buildStaticIpRequest(m_values.SelectedDeviceMac, adapter.MacAddress, inetAddr(ip),
                                       inetAddr(mask), inetAddr(gateway));
    } else {
        m_session.buildEnableDhcpRequest(m_values.SelectedDeviceMac, adapter.MacAddress);
    }
    sendBuffer(m_session.buffer());
}

void Setips::sock1DataArrival(qint64 byteCount)
{
    if (byteCount < SetIpSession::MinimumReplyLength)
        return;
    const SetIpSession::Reply reply = m_session.takeReply(m_sock1->getData());
    if (reply == SetIpSession::Reply::Ignored)
        return;
    if (reply == SetIpSession::Reply::Success) {
        const QByteArray followUp = m_session.followUp();
        m_platform.prompts.showMessage(this, m_session.resultMessage(reply));
        sendBuffer(followUp);
        return;
    }
    m_platform.prompts.showMessage(this, m_session.resultMessage(reply));
}

void Setips::sendBuffer(const QByteArray &datagram)
{
    // The port too: after a reply the endpoint's remote port is the device's source
    // port, and the devices listen on 4000 whatever port they answered from.
    m_sock1->setRemoteHost(Broadcast);
    m_sock1->setRemotePort(Management::DevicePort);
    if (!m_sock1->sendData(datagram))
        warn(QStringLiteral("The request could not be sent: %1").arg(m_sock1->errorString()));
}

void Setips::warn(const QString &text)
{
    m_platform.prompts.showMessage(this, titledMessage(text, MessageBoxRequest::Icon::Exclamation));
}

void Setips::done(int result)
{
    if (m_sock1)
        m_sock1->close();
    QDialog::done(result);
}
