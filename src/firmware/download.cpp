#include "download.h"

#include "eventwait.h"
#include "firmwareimage.h"
#include "hosthelpers.h"
#include "imagecombo.h"
#include "platform.h"
#include "programvalues.h"
#include "retransmissiontimer.h"
#include "tftpupload.h"
#include "twips.h"
#include "udpendpoint.h"
#include "userprompts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

const QString ImageFilter = QStringLiteral("IMG FILE(*.bin)|*.bin|ALL File(*.*)|*.*");

} // namespace

Download::Download(ProgramValues &values, Platform &platform, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_values(values),
      m_platform(platform)
{
    setObjectName(QStringLiteral("Download"));
    setWindowTitle(QStringLiteral("Downloading..."));
    setWindowIcon(QIcon());
    setFixedSize(twipsToPixelsX(4575), twipsToPixelsY(1905));
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    m_label2 = new QLabel(QStringLiteral("Image files"), this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setGeometry(twipsRect(240, 120, 1695, 255));

    m_combo1 = new ImageCombo(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setGeometry(twipsRect(120, 600, 4335, 315));
    m_combo1->lineEdit()->installEventFilter(this);

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setGeometry(twipsRect(120, 480, 4335, 495));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    m_progressBar1->hide();

    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(twipsRect(1920, 1080, 615, 255));
    m_label1->hide();

    m_command1 = new QPushButton(QStringLiteral("OK"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twipsRect(480, 1200, 1335, 375));

    m_command2 = new QPushButton(QStringLiteral("CANCEL"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(twipsRect(2640, 1200, 1335, 375));

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    m_retransmission = new RetransmissionTimer(m_timer1, this);

    m_winsock2 = m_platform.endpoints.createEndpoint(this);
    m_winsock2->setObjectName(QStringLiteral("Winsock2"));
    // One block in flight: the endpoint may wait for each acknowledgement itself.
    m_winsock2->setLockStep(true);

    m_upload = new TftpUpload(this);
    m_upload->setObjectName(QStringLiteral("TftpUpload"));

    connect(m_combo1, &ImageCombo::dropDown, this, &Download::chooseFile);
    connect(m_command1, &QPushButton::clicked, this, &Download::okStep);
    connect(m_command2, &QPushButton::clicked, this, &Download::cancelStep);

    connect(m_winsock2, &UdpEndpoint::dataArrival, this, &Download::datagramArrived);
    // Endpoint errors are not shown: a device that has gone away is caught by the
    // upload's time-out.
    connect(m_retransmission, &RetransmissionTimer::timeout, m_upload, &TftpUpload::HandleTick);

    connect(m_upload, &TftpUpload::packetReady, this, &Download::sendPacket);
    connect(m_upload, &TftpUpload::timerStartRequested, m_retransmission, &RetransmissionTimer::start);
    connect(m_upload, &TftpUpload::timerStopRequested, m_retransmission, &RetransmissionTimer::stop);
    connect(m_upload, &TftpUpload::UploadProgress, this, &Download::showProgress);
    connect(m_upload, &TftpUpload::UploadFinished, this, [this] {
        m_label1->setText(QStringLiteral("100"));
        m_progressBar1->setValue(100);
        showOutcome(QStringLiteral("Data transmit finish"));
    });
    connect(m_upload, &TftpUpload::PeerError, this,
            [this](int code) { showOutcome(TftpUpload::TftpErrorText(code)); });
    connect(m_upload, &TftpUpload::UploadAborted, this,
            [this](int code) { showOutcome(TftpUpload::TftpErrorText(code)); });
    connect(m_upload, &TftpUpload::UploadRefused, this, [this] { showOutcome(QString()); });
    connect(m_upload, &TftpUpload::UploadTimedOut, this, [this] { showOutcome(QStringLiteral("Time Out")); });
}

Download::~Download()
{
    m_retransmission->halt();
    m_winsock2->close();
}

void Download::chooseFile()
{
    m_command1->setFocus();
    const QString path = m_platform.prompts.getOpenFileName(this, ImageFilter);
    if (path.isEmpty())
        return;
    QPointer<Download> alive(this);
    delay(0.1);
    if (!alive || m_closed)
        return;
    m_combo1->setEditText(path);
    m_imagePath = m_combo1->currentText();
}

void Download::refuseInput(const QString &text)
{
    m_platform.prompts.showMessage(this, titledMessage(text, MessageBoxRequest::Icon::Information));
    m_combo1->setFocus();
}

void Download::okStep()
{
    if (m_uploadAccepted || m_closed)
        return;
    const QString path = m_combo1->currentText();
    FirmwareImage image = ReadFirmwareImage(path);
    if (!image.ok()) {
        refuseInput(image.problem);
        return;
    }
    m_image = image.bytes;
    m_uploadAccepted = true;

    // Recorded so that closing can put it back; it is not raised, since a higher
    // priority buys nothing for a lock-step transfer on this platform.
    m_savedThreadPriority = QThread::currentThread()->priority();
    m_priorityRecorded = true;
    m_imagePath = path;

    m_label2->hide();
    m_combo1->hide();
    m_command1->hide();
    QPointer<Download> alive(this);
    QCoreApplication::processEvents();
    if (!alive || m_closed)
        return;

    m_progressBar1->show();
    m_label1->show();
    setWindowTitle(QStringLiteral("Downloading..."));
    m_progressBar1->setValue(0);
    m_label1->setText(QStringLiteral("0%"));
    m_shownPercent = 0;
    repaint();

    FlushArpEntry(m_platform.processes, m_values.WindowsDirectory, m_values.SelectedDeviceIp);

    m_winsock2->setRemoteHost(m_values.SelectedDeviceIp);
    m_winsock2->setRemotePort(TftpUpload::ServerPort);
    const HostAdapter *adapter = m_values.adapterForIp(m_values.SelectedAdapterIp);
    const QString interfaceName = adapter ? adapter->InterfaceName : QString();
    if (!m_winsock2->bind(LocalPort, m_values.SelectedAdapterIp, interfaceName)) {
        const QString reason = m_winsock2->errorString();
        m_image = QByteArray();
        m_platform.prompts.showMessage(this,
                                       titledMessage(QStringLiteral("Port %1 cannot be opened on %2: %3")
                                                         .arg(LocalPort)
                                                         .arg(m_values.SelectedAdapterIp, reason),
                                                     MessageBoxRequest::Icon::Exclamation));
        if (alive)
            done(QDialog::Rejected);
        return;
    }
    m_upload->StartUpload(m_image, m_values.SelectedDeviceIp);
    // The upload holds its own copy of the bytes now.
    m_image = QByteArray();
}

void Download::cancelStep()
{
    m_winsock2->close();
    m_upload->Cancel();
    m_retransmission->halt();
    hide();
    m_image = QByteArray();
    done(QDialog::Rejected);
}

void Download::reject()
{
    cancelStep();
}

void Download::done(int result)
{
    if (m_closed) {
        QDialog::done(result);
        return;
    }
    m_closed = true;
    m_upload->Cancel();
    m_retransmission->halt();
    if (m_priorityRecorded && QThread::currentThread()->priority() != m_savedThreadPriority &&
        m_savedThreadPriority != QThread::InheritPriority)
        QThread::currentThread()->setPriority(m_savedThreadPriority);
    m_winsock2->close();
    QDialog::done(result);
}

void Download::showProgress(int percent)
{
    // The figure changes about a hundred times per upload; the blocks in between
    // must not wait for the screen.
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    m_label1->setText(QString::number(percent) + QLatin1Char('%'));
    m_progressBar1->setValue(percent);
}

void Download::showOutcome(const QString &text)
{
    // The upload is over: Timer1 stops now, not at its next expiry behind the message.
    m_retransmission->halt();
    if (!text.isEmpty()) {
        QPointer<Download> alive(this);
        m_platform.prompts.showMessage(this, titledMessage(text, MessageBoxRequest::Icon::None));
        if (!alive)
            return;
    }
    done(QDialog::Accepted);
}

void Download::sendPacket(const QByteArray &packet, quint16 port)
{
    // The endpoint's remote port follows every sender; the upload knows which port
    // belongs to the device.
    m_winsock2->setRemotePort(port);
    m_winsock2->sendData(packet);
}

void Download::datagramArrived()
{
    m_upload->HandleDatagram(m_winsock2->getData(), m_winsock2->remoteHostIp(), m_winsock2->remoteHostPort());
}

void Download::keyPressEvent(QKeyEvent *event)
{
    // Only CANCEL ends the dialog; Escape does not.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Download::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_combo1->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_imagePath = m_combo1->currentText();
            okStep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
