#include "setipd.h"

#include "ipconfig/quillipaddress.h"
#include "management/programvalues.h"
#include "platform/focusedbuttonenter.h"
#include "platform/platform.h"
#include "platform/selectionline.h"
#include "platform/twips.h"
#include "platform/userprompts.h"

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
    // A new pixmap's contents are undefined until it is filled.
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

SetIPD::SetIPD(ProgramValues &values, Platform &platform, QWidget *parent, const DownloadModeLink &link)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_platform(platform),
      m_link(link), m_exchange(platform.endpoints, platform.clock, link, this)
{
    setObjectName(QStringLiteral("SetIPD"));
    setWindowTitle(QStringLiteral("Set IP"));
    setWindowIcon(noIcon());
    setFixedSize(twipsToPixelsX(4680), twipsToPixelsY(1605));
    // The request names no device; the line says which entry the user chose it for.
    addSelectionLine(*this, selectionLine(values.Selection));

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
    // Enter in the address field must not send a request.
    clearDefaultButtons(*this);

    connect(&m_exchange, &DownloadModeSetIp::acknowledgementArrived, this, &SetIPD::onAcknowledgement);
    m_busyPortPending = !m_exchange.open();
}

SetIPD::~SetIPD()
{
    m_exchange.close();
}

void SetIPD::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown again after it was closed: load again, as a fresh dialog would.
    if (m_closing && !event->spontaneous()) {
        // Spontaneous show events, such as the restoring of a minimised window, come from the
        // window system and do not get here.
        m_closing = false;
        m_busyPortPending = !m_exchange.open();
    }
    // Told once the dialog is up; the dialog stays so the user can leave with Cancel.
    if (m_busyPortPending) {
        m_busyPortPending = false;
        // The box opens from the event loop after this handler returns. The dialog may be closed
        // by then, which is why reportBusyPort tests m_closing.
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
    // QDialog's accept and reject both end in done, so this one place stops the exchange. The flag
    // also tells an onOk whose request is still waiting to show nothing when it resumes.
    m_closing = true;
    m_exchange.close();
    QDialog::done(result);
}

void SetIPD::onOk()
{
    const QString address = m_address->ipAddress();
    // The dialog can be closed or deleted while request waits; alive must be tested before
    // m_closing, which is itself a member.
    QPointer<SetIPD> alive(this);
    const DownloadModeSetIp::Outcome outcome = m_exchange.request(address);
    if (!alive || m_closing)
        return;
    switch (outcome) {
    case DownloadModeSetIp::Outcome::InvalidAddress:
        m_platform.prompts.showMessage(
            this, titledMessage(DownloadModeSetIp::text(outcome, address, m_link.hostPort),
                                MessageBoxRequest::Icon::Exclamation));
        break;
    case DownloadModeSetIp::Outcome::PortBusy:
        reportBusyPort();
        break;
    case DownloadModeSetIp::Outcome::SetIpFail:
        m_platform.prompts.showMessage(
            this, titledMessage(DownloadModeSetIp::text(outcome, address, m_link.hostPort),
                                MessageBoxRequest::Icon::Information));
        break;
    default:
        // Acknowledged (the box comes from the acknowledgement itself), closed, or a
        // newer wait that answers for both requests.
        break;
    }
}

void SetIPD::onAcknowledgement()
{
    if (m_closing)
        return;
    // Further acknowledgements while the box is up would only stack more boxes.
    m_closing = true;
    // The success text uses neither the address nor the port, so placeholders do.
    m_platform.prompts.showMessage(
        this, titledMessage(DownloadModeSetIp::text(DownloadModeSetIp::Outcome::SetIpOk, QString(), 0),
                            MessageBoxRequest::Icon::Information));
    // Leads to done, which closes the exchange.
    accept();
}

void SetIPD::keyPressEvent(QKeyEvent *event)
{
    // A key the helper handles stops here; the others reach QDialog, where Escape rejects the
    // dialog.
    if (!enterClicksFocusedButton(*this, event))
        QDialog::keyPressEvent(event);
}
