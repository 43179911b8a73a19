#pragma once

#include "management/selecteddevices.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QThread>

class FirmwareUpload;
class ImageCombo;
class QLabel;
class QProgressBar;
class QPushButton;
class TftpUpload;
struct DeviceTarget;
struct Platform;
struct ProgramValues;
struct UploadResult;

// The firmware upgrade dialog: the user picks an image file and it goes to the
// selected device by TFTP. The upload itself (`Winsock2` on port 14321 of the
// adapter's address, `Timer1`, TftpUpload) is a FirmwareUpload that the dialog owns;
// the dialog lays out, routes events and shows each outcome. One upload per opening.
// With several devices selected, OK sends the image to all of them at once, each
// through its own adapter, with one progress bar per device and one summary at the end.
class Download : public QDialog
{
    Q_OBJECT
public:
    Download(ProgramValues &values, Platform &platform, QWidget *parent = nullptr);
    ~Download() override;

    QString imagePath() const { return m_imagePath; }
    const TftpUpload &upload() const;
    // True once OK has been accepted: the dialog shows the progress from then on.
    bool uploading() const { return m_uploadAccepted; }

    void done(int result) override;
    // Closing the window by the window system's means counts as CANCEL.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chooseFile();
    void okStep();
    void cancelStep();
    void refuseInput(const QString &text);
    void showOutcome(const UploadResult &result);
    void showProgress(int percent);
    // Several devices: one row each, all started at once, one summary box.
    bool batch() const { return m_devices.size() > 1; }
    void layOutBatch();
    void startBatch();
    void batchProgress(const DeviceTarget &device, int percent);
    void batchEnded(const DeviceTarget &device, const UploadResult &result);
    void batchOver();

    Q_DISABLE_COPY(Download)
    ProgramValues &m_values;
    Platform &m_platform;
    QLabel *m_label2 = nullptr;
    ImageCombo *m_combo1 = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QLabel *m_label1 = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    FirmwareUpload *m_upload = nullptr;
    QString m_imagePath;
    QByteArray m_image;
    QThread::Priority m_savedThreadPriority = QThread::NormalPriority;
    bool m_priorityRecorded = false;
    bool m_uploadAccepted = false;
    bool m_closed = false;
    bool m_cancelling = false;
    int m_shownPercent = -1;

    struct Row
    {
        SelectedDevice device;
        QString label; // name and address
        QLabel *name = nullptr;
        QProgressBar *bar = nullptr;
        QLabel *percent = nullptr;
        QString outcome; // empty until it ended
    };
    SelectedDevices m_devices;
    QList<Row> m_rows;
    bool m_startingBatch = false;
    bool m_batchOver = false;
};
