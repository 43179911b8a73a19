#include "setips.h"

#include "management/programvalues.h"
#include "platform/focusedbuttonenter.h"
#include "platform/platform.h"
#include "platform/selectionline.h"
#include "platform/twips.h"
#include "platform/userprompts.h"
#include "propertybag.h"
#include "quillipaddress.h"

#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace {

QLabel *addLabel(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // QLabel guesses the format by default; this keeps a caption from being read as rich text.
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
    // Parented to the caption, so it lives as long as the label it filters and the caller need not
    // keep the pointer.
    OptionCaption(QRadioButton *option, QLabel *caption) : QObject(caption), m_option(option)
    {
        option->setAccessibleName(caption->text());
        caption->installEventFilter(this);
        const int needed = option->sizeHint().height();
        if (option->height() < needed) {
            QRect geometry = option->geometry();
            // setTop() leaves the bottom edge in place, so the height has to be set after it. A
            // button at top 24 and 13 high has its centre at 30; needing 20, it gets top 20 and
            // covers 20 to 39.
            geometry.setTop(geometry.center().y() - needed / 2);
            geometry.setHeight(needed);
            option->setGeometry(geometry);
        }
        option->resize(qMax(option->width(), option->sizeHint().width()), option->height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // While the option is disabled, the release goes on to the label and selects nothing.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_option->isEnabled()) {
            m_option->setFocus(Qt::MouseFocusReason);
            // click() emits toggled just as a click on the circle does, so the handlers connected
            // in buildControls() run. An option already checked stays checked and emits no
            // toggled.
            m_option->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QRadioButton *m_option;
};

} // namespace

// m_ownSession is not yet constructed when its reference is passed on. That works because the
// other constructor only hands the reference along, and the member is declared ahead of
// m_exchange, so it is ready before load() uses it.
Setips::Setips(ProgramValues &values, Platform &platform, QWidget *parent)
    : Setips(values, platform, m_ownSession, parent)
{
}

Setips::Setips(ProgramValues &values, Platform &platform, SetIpSession &session, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_values(values), m_platform(platform), m_exchange(platform.endpoints, platform.clock, session, this)
{
    setObjectName(QStringLiteral("Setips"));
    buildControls();
    // Address controls wider than designed (a wide font) must not be cut by the frame.
    growToFitChildren(m_frame1, twipsToPixelsX(120));
    setDesignClientSize(this, 4680, 3615);
    addSelectionLine(*this, selectionLine(values.Selection));
    load();
}

Setips::~Setips()
{
    // Covers a dialog that is destroyed without having gone through done().
    m_exchange.close();
}

// Both option buttons have the group box as parent, which is how Qt keeps them exclusive without a
// button group.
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
    // Font is the only key in the bag, so ReadProperties() gives the other settings their
    // defaults.
    design.setProperty(QStringLiteral("Font"), tahoma);
    // Same tops as the three labels above, so each control stands beside its caption. The order
    // IP, mask, gateway is the index order that option1Selected() and command2Click() rely on.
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

    // A switch makes both buttons emit toggled, one with false; acting only on true runs one
    // handler for each switch.
    connect(m_option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            option1Selected();
    });
    connect(m_option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            option2Selected();
    });
    connect(m_command2, &QPushButton::clicked, this, &Setips::command2Click);
    // reject() leads to done(), so EXIT also closes the exchange.
    connect(m_command1, &QPushButton::clicked, this, &QDialog::reject);
    // Enter on an option button or an address field must not send a request.
    clearDefaultButtons(*this);
}

void Setips::load()
{
    setWindowIcon(QIcon());
    setWindowTitle(QStringLiteral("Set IP"));
    connect(&m_exchange, &SetIpExchange::answered, this, &Setips::answered);
    warn(m_exchange.open(m_values, m_values.selectedDevice()));

    for (QuillIPAddress *address : m_addresses)
        address->setEnabled(false);
    m_option2->setChecked(true);
}

// Runs at each switch to the static option and fills all three controls anew, so edits made before
// a switch to DHCP and back are lost.
void Setips::option1Selected()
{
    for (QuillIPAddress *address : m_addresses)
        address->setEnabled(true);
    const HostAdapter &adapter = m_exchange.adapter();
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

// Returns without waiting for the device. A warning here means that nothing was sent, because the
// input was refused or the send failed.
void Setips::command2Click()
{
    if (m_option1->isChecked())
        warn(m_exchange.requestStaticIp(m_addresses[0]->ipAddress(), m_addresses[1]->ipAddress(),
                                        m_addresses[2]->ipAddress()));
    else
        warn(m_exchange.requestDhcp());
}

void Setips::answered(SetIpExchange::Outcome outcome)
{
    const bool success =
        outcome == SetIpExchange::Outcome::SetIpOk || outcome == SetIpExchange::Outcome::SetDhcpOk;
    MessageBoxRequest box = titledMessage(SetIpExchange::text(outcome), MessageBoxRequest::Icon::Information);
    if (outcome == SetIpExchange::Outcome::SetDhcpFailure)
        box.caption = QString();
    // sendFollowUp() sends the session's buffer as it stands when the box closes, so no new
    // request may be built while the box is open.
    m_platform.prompts.showMessage(this, box);
    // The follow-up goes out once the box is closed.
    if (success)
        warn(m_exchange.sendFollowUp());
}

// An empty report means there is nothing to tell, so callers pass results straight in.
void Setips::warn(const std::optional<SetIpExchange::Report> &report)
{
    if (report)
        m_platform.prompts.showMessage(this,
                                       titledMessage(report->text, MessageBoxRequest::Icon::Exclamation));
}

void Setips::done(int result)
{
    // Closed before exec() returns, not only when the dialog object is destroyed.
    m_exchange.close();
    QDialog::done(result);
}

void Setips::keyPressEvent(QKeyEvent *event)
{
    // Keys not taken here keep QDialog's handling, such as Escape for reject().
    if (!enterClicksFocusedButton(*this, event))
        QDialog::keyPressEvent(event);
}
