#include "download.h"

#include "firmwareimage.h"
#include "firmwareupload.h"
#include "hostnet/hosthelpers.h"
#include "imagecombo.h"
#include "management/programvalues.h"
#include "platform/platform.h"
#include "platform/selectionline.h"
#include "platform/twips.h"
#include "platform/userprompts.h"
#include "tftpupload.h"
#include "uploadresult.h"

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

namespace {

// Pairs of label and pattern separated by bars, not Qt's own filter syntax, so the prompt behind
// Platform has to understand this form.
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
    m_devices = values.Selection;
    addSelectionLine(*this, selectionLine(values.Selection));
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    m_label2 = new QLabel(QStringLiteral("Image files"), this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setGeometry(twipsRect(240, 120, 1695, 255));

    m_combo1 = new ImageCombo(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setGeometry(twipsRect(120, 600, 4335, 315));
    // The keys reach the combo box (the focus widget, which hands them to its text
    // field directly) or the text field, depending on how they are sent: watch both.
    m_combo1->installEventFilter(this);
    m_combo1->lineEdit()->installEventFilter(this);
    m_combo1->setAccessibleName(QStringLiteral("Image files"));
    m_combo1->lineEdit()->setAccessibleName(QStringLiteral("Image files"));

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setGeometry(twipsRect(120, 480, 4335, 495));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    m_progressBar1->setAccessibleName(QStringLiteral("Upload progress"));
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
    // No default button: Enter must not start or end an upload from wherever the focus
    // is; it acts on the focused button only (keyPressEvent) and in the path box.
    for (QPushButton *button : {m_command1, m_command2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_upload = new FirmwareUpload(m_platform.endpoints, m_platform.clock, this);
    m_upload->setObjectName(QStringLiteral("FirmwareUpload"));
    // One block in flight: the endpoint may wait for each acknowledgement itself. Not
    // with several transfers at once, which the event loop interleaves.
    m_upload->setLockStep(!batch());

    connect(m_combo1, &ImageCombo::dropDown, this, &Download::chooseFile);
    connect(m_command1, &QPushButton::clicked, this, &Download::okStep);
    connect(m_command2, &QPushButton::clicked, this, &Download::cancelStep);
    connect(m_upload, &FirmwareUpload::progress, this, [this](const DeviceTarget &device, int percent) {
        if (batch())
            batchProgress(device, percent);
        else
            showProgress(percent);
    });
    connect(m_upload, &FirmwareUpload::ended, this,
            [this](const DeviceTarget &device, const UploadResult &result) {
                if (m_cancelling)
                    return;
                if (batch())
                    batchEnded(device, result);
                else
                    showOutcome(result);
            });
}

Download::~Download()
{
    // The upload is a child object and would be deleted only after this class's members are gone.
    // Cancelling here closes the endpoint and stops the timers while the dialog is still whole.
    m_upload->cancel();
}

const TftpUpload &Download::upload() const
{
    return m_upload->upload();
}

void Download::chooseFile()
{
    m_command1->setFocus();
    const QString path = m_platform.prompts.getOpenFileName(this, ImageFilter);
    if (path.isEmpty())
        return;
    QPointer<Download> alive(this);
    m_platform.clock.delay(0.1);
    if (!alive || m_closed)
        return;
    m_combo1->setEditText(path);
    m_imagePath = m_combo1->currentText();
}

// Leaves m_uploadAccepted false, so the user can correct the path and press OK again.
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

    if (batch()) {
        startBatch();
        return;
    }
    m_progressBar1->show();
    m_label1->show();
    setWindowTitle(QStringLiteral("Downloading..."));
    m_progressBar1->setValue(0);
    m_label1->setText(QStringLiteral("0%"));
    m_shownPercent = 0;
    repaint();

    FlushArpEntry(m_platform.processes, m_values.WindowsDirectory, m_values.SelectedDeviceIp);

    // The device value of the selected entry: the upload leaves through the adapter it
    // answered on.
    if (!m_upload->start(m_image, m_values.selectedDevice()) && !m_upload->startProblem().isEmpty()) {
        m_image = QByteArray();
        m_platform.prompts.showMessage(
            this, titledMessage(m_upload->startProblem(), MessageBoxRequest::Icon::Exclamation));
        if (alive)
            done(QDialog::Rejected);
        return;
    }
    // The upload holds its own copy of the bytes now.
    m_image = QByteArray();
}

void Download::cancelStep()
{
    // A device that has answered hears that the transfer is over, so that its server
    // drops the partial image instead of keeping it; then nothing more is sent.
    m_cancelling = true;
    m_upload->stop();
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
    // The cleanup below runs once; a later call only passes its result on to QDialog.
    if (m_closed) {
        QDialog::done(result);
        return;
    }
    m_closed = true;
    // setPriority() does not accept InheritPriority, so a thread that reported that value at OK is
    // left as it is. Nothing is restored if OK was never accepted.
    if (m_priorityRecorded && QThread::currentThread()->priority() != m_savedThreadPriority &&
        m_savedThreadPriority != QThread::InheritPriority)
        QThread::currentThread()->setPriority(m_savedThreadPriority);
    m_upload->cancel();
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

// Failures come here too and also close with Accepted, so that code does not mean the device took
// the image. A result without text, such as Refused, closes without a message.
void Download::showOutcome(const UploadResult &result)
{
    if (result.finished()) {
        m_label1->setText(QStringLiteral("100"));
        m_progressBar1->setValue(100);
    }
    if (!result.text.isEmpty()) {
        QPointer<Download> alive(this);
        m_platform.prompts.showMessage(this, titledMessage(result.text, MessageBoxRequest::Icon::None));
        if (!alive)
            return;
    }
    done(QDialog::Accepted);
}

void Download::layOutBatch()
{
    // One row a device where the progress bar would be: its name and address, a bar
    // and the figure. CANCEL and the line that names the devices move below the rows.
    const double rowTop = 480;
    const double rowHeight = 330;
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        Row row;
        row.device = m_devices[i];
        const double top = rowTop + rowHeight * static_cast<double>(i);
        row.name = new QLabel(this);
        row.name->setObjectName(QStringLiteral("DeviceName%1").arg(i));
        row.name->setTextFormat(Qt::PlainText);
        const QString name = row.device.name.simplified();
        row.label = name.isEmpty() ? row.device.target.ip : name + QLatin1Char(' ') + row.device.target.ip;
        row.name->setGeometry(twipsRect(120, top, 2160, 255));
        // A long name is cut with an ellipsis on screen; the whole one is in the tool tip
        // and the summary.
        const QString shown =
            row.name->fontMetrics().elidedText(row.label, Qt::ElideMiddle, row.name->width());
        row.name->setText(shown);
        row.name->setAccessibleName(row.label);
        if (shown != row.label)
            row.name->setToolTip(row.label);
        row.bar = new QProgressBar(this);
        row.bar->setObjectName(QStringLiteral("DeviceProgress%1").arg(i));
        row.bar->setRange(0, 100);
        row.bar->setValue(0);
        row.bar->setTextVisible(false);
        row.bar->setAccessibleName(row.label);
        row.bar->setGeometry(twipsRect(2340, top, 1440, 255));
        row.percent = new QLabel(QStringLiteral("0%"), this);
        row.percent->setObjectName(QStringLiteral("DevicePercent%1").arg(i));
        row.percent->setGeometry(twipsRect(3840, top, 615, 255));
        for (QWidget *widget : {static_cast<QWidget *>(row.name), static_cast<QWidget *>(row.bar),
                                static_cast<QWidget *>(row.percent)})
            widget->show();
        m_rows.append(row);
    }
    const double rowsEnd = rowTop + rowHeight * static_cast<double>(m_devices.size());
    m_command2->move(m_command2->x(), qMax(m_command2->y(), twipsToPixelsY(rowsEnd + 120)));
    int bottom = m_command2->geometry().bottom();
    if (auto *line = findChild<QLabel *>(QStringLiteral("DeviceLine"))) {
        line->move(line->x(), bottom + twipsToPixelsY(120));
        bottom = line->geometry().bottom();
    }
    setFixedSize(width(), qMax(height(), bottom + twipsToPixelsY(120)));
}

void Download::startBatch()
{
    layOutBatch();
    setWindowTitle(QStringLiteral("Downloading..."));
    repaint();
    QPointer<Download> alive(this);
    m_startingBatch = true;
    for (Row &row : m_rows) {
        FlushArpEntry(m_platform.processes, m_values.WindowsDirectory, row.device.target.ip);
        // Each device through the adapter it answered on; one that cannot start says why
        // in the summary, the others go ahead.
        if (!m_upload->start(m_image, row.device.target)) {
            row.outcome =
                m_upload->startProblem().isEmpty() ? QStringLiteral("Not started") : m_upload->startProblem();
            row.percent->setText(QString());
        }
    }
    m_image = QByteArray();
    if (!alive)
        return;
    m_startingBatch = false;
    if (m_upload->running() == 0)
        batchOver();
}

void Download::batchProgress(const DeviceTarget &device, int percent)
{
    for (Row &row : m_rows) {
        if (row.device.target == device && row.outcome.isEmpty()) {
            row.bar->setValue(qBound(0, percent, 100));
            row.percent->setText(QString::number(percent) + QLatin1Char('%'));
        }
    }
}

void Download::batchEnded(const DeviceTarget &device, const UploadResult &result)
{
    for (Row &row : m_rows) {
        if (row.device.target == device && row.outcome.isEmpty()) {
            row.outcome = uploadResultText(result);
            if (result.finished()) {
                row.bar->setValue(100);
                row.percent->setText(QStringLiteral("100"));
            }
        }
    }
    // A device that ends while the others are still being started waits for them.
    if (m_upload->running() == 0 && !m_startingBatch)
        batchOver();
}

void Download::batchOver()
{
    if (m_batchOver)
        return;
    m_batchOver = true;
    // One box for all: each device with its outcome in the program's words.
    QStringList lines;
    for (const Row &row : m_rows)
        lines.append(row.label + QStringLiteral(": ") + row.outcome);
    QPointer<Download> alive(this);
    m_platform.prompts.showMessage(
        this, titledMessage(lines.join(QLatin1Char('\n')), MessageBoxRequest::Icon::None));
    if (alive)
        done(QDialog::Accepted);
}

void Download::keyPressEvent(QKeyEvent *event)
{
    // Only CANCEL ends the dialog; Escape does not.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would answer Escape with reject(), which here cancels the upload.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A button without auto-default passes Enter on to us.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget());
            button && (button == m_command1 || button == m_command2) && button->isVisible()) {
            // A held key repeats, and each repeat would otherwise be another click.
            if (!event->isAutoRepeat())
                button->click();
        }
        // Accepted even when no button has the focus, so Enter goes no further.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Download::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_combo1 || watched == m_combo1->lineEdit()) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Recorded before the file is checked, so imagePath() also tells a path that okStep()
            // refuses.
            m_imagePath = m_combo1->currentText();
            okStep();
            // Returning true ends the key's journey; passed on, the same Enter would also reach
            // the combo box and its text field.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
