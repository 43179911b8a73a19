/*
 * Drives a real `start` window in widget tests on top of fakes for the network, the endpoints and
 * the dialogs. The WindowRig constructor prepares the fake adapters and the platform; open() then
 * creates and starts the window, and must run before the helpers that reach through `window`.
 * list() turns a ListedReply into datagram bytes and feeds them to one fake endpoint, so the
 * window's own receiving code fills the device list that column() reads and clickEntry() clicks.
 * RecordedDialogs notes which dialog was asked for instead of showing it.
 */
#pragma once

#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/udpendpointarray.h"
#include "shell/devicelist.h"
#include "shell/dialogopener.h"
#include "shell/start.h"
#include "support/fakehost.h"

#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <memory>

// The main window on the offscreen platform with fake adapters (adapter i: 10.<i>.0.1
// on eth<i+1>), fake endpoints, recorded boxes and dialogs. Devices are listed by
// delivering discovery replies through the fake endpoints.
class RecordedDialogs : public DialogOpener
{
public:
    void showSetips(QWidget *) override { opened.append(QStringLiteral("Setips")); }
    void showSetIPD(QWidget *) override { opened.append(QStringLiteral("SetIPD")); }
    void showDownload(QWidget *) override { opened.append(QStringLiteral("Download")); }
    void showAbout(QWidget *) override { opened.append(QStringLiteral("frmAbout")); }
    void showDiagnostic(QWidget *) override { opened.append(QStringLiteral("Diagnostic")); }
    void layOutDiagnosticRequest(const QString &) override {}
    void returnToNormal() override { opened.append(QStringLiteral("ReturnToNormal")); }
    QStringList opened;
};

struct ListedReply
{
    QString ip;
    QByteArray name = QByteArrayLiteral("AP-01");
    QByteArray essId = QByteArrayLiteral("lab-net");
    quint8 channel = 11;
    bool wep = true;
    // The first byte is zero; QByteArrayLiteral takes its length from the literal, so all six
    // bytes survive.
    QByteArray mac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b");
    int adapter = 0;

    // The sequence goes out high byte first: 0x0102 puts 01 in byte 6 and 02 in byte 7. Texts are
    // cut at 32 bytes and shorter ones keep the zero padding. `mac` must hold six bytes, or the
    // array would shrink and the later fields would move.
    QByteArray bytes(qint16 sequence) const
    {
        QByteArray d(92, '\0');
        d.replace(0, 4, QByteArrayLiteral("\x87\x65\x43\x21"));
        d[4] = 0x10;
        d[6] = static_cast<char>(static_cast<quint16>(sequence) >> 8);
        d[7] = static_cast<char>(static_cast<quint16>(sequence) & 0xff);
        d.replace(14, 6, mac.left(6));
        d.replace(20, qMin<int>(32, essId.size()), essId.left(32));
        d[53] = static_cast<char>(channel);
        d[54] = wep ? 1 : 0;
        d[55] = 5;
        d.replace(60, qMin<int>(32, name.size()), name.left(32));
        return d;
    }
};

struct WindowRig
{
    FakePlatform fake;
    ProgramValues values;
    RecordedDialogs dialogs;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<start> window;

    explicit WindowRig(int adapters = 1)
    {
        for (int i = 0; i < adapters; ++i)
            fake.network.info.records.append(FakeHostNetwork::ethernet(
                QStringLiteral("10.%1.0.1").arg(i), i + 1, QStringLiteral("eth%1").arg(i + 1)));
        platform = std::make_unique<Platform>(fake.platform());
    }
    ~WindowRig() { window.reset(); }

    start &open()
    {
        // On a second call the new window is built before the old one is destroyed.
        window = std::make_unique<start>(values, *platform, dialogs, start::Timing{0.001, 0.001});
        window->startUp();
        return *window;
    }
    FakeEndpoint &endpoint(int index) const
    {
        // Found by object name below the window, so open() must have run and `index` must be an
        // adapter the rig was built with.
        auto *array = window->findChild<UdpEndpointArray *>(QStringLiteral("udpPeerA"));
        return *qobject_cast<FakeEndpoint *>(array->at(index));
    }
    void list(const ListedReply &reply)
    {
        // The sequence is read at delivery, so the reply carries the number of the window's
        // current search.
        endpoint(reply.adapter).deliver(reply.bytes(window->search().searchSequence()), reply.ip);
    }
    QTreeWidget *deviceList() const { return window->deviceList(); }
    QWidget *viewport() const { return deviceList()->viewport(); }
    QAction *item(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    // The texts of one column from the top of the list down.
    QStringList column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < deviceList()->topLevelItemCount(); ++i)
            texts.append(deviceList()->topLevelItem(i)->text(column));
        return texts;
    }
    void clickEntry(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        // visualItemRect() answers in viewport coordinates, which is why the mouse events go to
        // the viewport and not to the tree itself.
        const QPoint at = deviceList()->visualItemRect(deviceList()->topLevelItem(row)).center();
        QTest::mousePress(viewport(), button, {}, at);
        QTest::mouseRelease(viewport(), button, {}, at);
    }
};
