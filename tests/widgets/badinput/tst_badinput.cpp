// Bad values on every path by which the user hands the program something: the image
// path of the firmware dialog, the addresses of both Set IP dialogs, and the host
// ports that another program may hold (4001, 8001, 14321). Each must meet a clear
// message, and afterwards nothing the user entered is lost and nothing is left
// half-done: the dialog takes the corrected input, and no port stays held.
//
// The busy-port cases use real sockets on the real ports, bound on 127.0.0.1 only, in
// a network namespace of the test's own (so no other program or test run can hold the
// ports; without root they are skipped); the one datagram they send goes to a
// loopback socket of the test. The search's
// endpoints on a busy port are covered end to end by tests/e2e/discovery
// (firstAdapterFails).
#include "downloadmode/diagnostic.h"
#include "downloadmode/downloadmodeprotocol.h"
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "firmware/tftpupload.h"
#include "ipconfig/quillipaddress.h"
#include "ipconfig/setips.h"
#include "management/programvalues.h"
#include "platform/socketudpendpoint.h"
#include "support/fakehost.h"
#include "support/ownnetwork.h"
#include "support/testwire.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalServer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>
#include <optional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The caption that imagePath and refusedAddressKeepsInput expect on their message boxes. It has to
// match the program's own caption letter for letter.
const QString Title = QStringLiteral("Corvane Wireless AP Utility");
const QString Loopback = QStringLiteral("127.0.0.1");
// The ten bytes of a TFTP write request: opcode 2, the file name "/", a zero byte, the mode
// "octet" and a closing zero byte. QByteArrayLiteral takes its length from the literal, so the
// embedded zero bytes are kept; a conversion from a plain char pointer would stop at the first
// byte.
const QByteArray WriteRequest = QByteArrayLiteral("\x00\x02/\x00octet\x00");

// Finds the button by object name at any depth below the dialog and gives null when there is none.
// The names are per dialog: OK is Command2 in Setips but Command1 in SetIPD.
QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

using TestWire::ack;

// Another program holding a UDP port on 127.0.0.1 until it is told to let go.
class PortHolder
{
public:
    // The child prints one line after its bind attempt, so waiting for that output means the port
    // is settled before the constructor returns. The child then sleeps in select on its standard
    // input, for 60 seconds at most. If python3 cannot start, the answer stays empty and busy() is
    // false, which fails the test at its first check.
    explicit PortHolder(quint16 port)
    {
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import select, socket, sys\n"
                                        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                        "try:\n"
                                        "    s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                                        "    print('holding', flush=True)\n"
                                        "except OSError:\n"
                                        "    print('taken already', flush=True)\n"
                                        "select.select([sys.stdin], [], [], 60)\n"),
                         QString::number(port)});
        m_process.waitForReadyRead(10000);
        m_answer = m_process.readAllStandardOutput().trimmed();
    }
    ~PortHolder() { release(); }
    // Either way the port is busy for the program under test.
    bool busy() const { return m_answer == "holding" || m_answer == "taken already"; }
    // Closing the write channel gives the child end-of-file on its standard input, which wakes its
    // select and lets it exit. A child that takes longer than 5 seconds is killed. The last wait
    // makes sure it has gone, and its port with it, before a test probes the port. Calling this
    // again, as the destructor does, returns at once.
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_answer;
};

// True when nothing holds the port on 127.0.0.1 any more.
bool portIsFree(quint16 port)
{
    // The probe is local, so its destructor gives the port back on return and the check itself
    // does not keep the port busy for the bind that follows.
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, port);
}

// The file system user of this thread, for as long as it lives: as root, permissions
// are no obstacle, as any other user they are.
class FileSystemUser
{
public:
    // setfsuid returns the previous id in the same call that sets the new one, so one call both
    // switches and remembers. On Linux, leaving id 0 this way also takes away the thread's
    // privilege to override file modes, and going back to 0 restores it. Other threads keep their
    // own file system user.
    explicit FileSystemUser(uid_t uid) : m_previous(static_cast<uid_t>(::setfsuid(uid))) {}
    ~FileSystemUser() { ::setfsuid(m_previous); }
    Q_DISABLE_COPY(FileSystemUser)

private:
    // The id the destructor puts back. Copying is disabled because a second object would restore
    // it too, at a moment of its own.
    uid_t m_previous;
};

} // namespace

// The image path and address tests run wholly against the fakes from support/fakehost.h. The four
// tests named after a held port put the real socket factory into the Platform and start with
// REQUIRE_OWN_NETWORK, which reads the two members that initTestCase sets.
class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imagePath_data();
    void imagePath();
    void oddImageNamesUploadWhole_data();
    void oddImageNamesUploadWhole();
    void refusedAddressKeepsInput_data();
    void refusedAddressKeepsInput();
    void setIpPortHeldByAnotherProgram();
    void downloadModePortHeldByAnotherProgram();
    void diagnosticPortHeldByAnotherProgram();
    void uploadPortHeldByAnotherProgram();

private:
    // Stays false when the namespace could not be entered; the port tests are then skipped and the
    // rest still run.
    bool m_ownNetwork = false;
    QString m_noOwnNetwork;
};

// This is a macro because QSKIP returns from the function in which it is expanded: inside a helper
// function it would leave only the helper, and the test would go on to the real ports. The
// do/while makes it a single statement that takes a semicolon.
#define REQUIRE_OWN_NETWORK()                                                                                \
    do {                                                                                                     \
        if (!m_ownNetwork)                                                                                   \
            QSKIP(qPrintable(QStringLiteral("the fixed ports need a network namespace of their own: ") +     \
                             m_noOwnNetwork));                                                               \
    } while (false)

// Qt Test calls this once before the first test function. It has to come before any socket is
// made, since a socket belongs to the network namespace in which it was created; the python3 child
// of PortHolder inherits the namespace when it is started.
void TestBadInput::initTestCase()
{
    // Every test function runs on this thread, so every socket below is in there.
    m_ownNetwork = enterOwnNetworkNamespace(&m_noOwnNetwork);
}

// --- the image path of the firmware dialog

namespace {

// Member order matters here: platform is initialised from fakes, so fakes comes first, and dialog
// comes last so that it is destroyed first, while everything handed to its constructor still
// exists.
struct DownloadFixture
{
    FakePlatform fakes;
    Platform platform = fakes.platform();
    ProgramValues values;
    QTemporaryDir dir;
    std::unique_ptr<Download> dialog;

    DownloadFixture()
    {
        values.SelectedDeviceIp = QStringLiteral("192.168.1.254");
        values.SelectedAdapterIp = QStringLiteral("192.168.1.10");
        values.WindowsDirectory = QStringLiteral("/usr/sbin");
        // Reachable for another file system user, so that only a file's own mode refuses.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        // Built in the body and not by an initialiser, because values must be filled in before the
        // dialog's constructor gets them.
        dialog = std::make_unique<Download>(values, platform);
        dialog->show();
    }
    // The first endpoint made through the fake factory, or null if none was made, as value() does
    // not assert on an empty list.
    FakeEndpoint *endpoint() const { return fakes.endpoints.created.value(0); }
    QComboBox *combo() const { return dialog->findChild<QComboBox *>(QStringLiteral("Combo1")); }
    // Creates the file in the temporary directory and returns its full path, or an empty string if
    // it could not be opened or took fewer bytes than given. The file is closed on return, so the
    // dialog can read it at once.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return f.fileName();
    }
    // Replaces the whole text and confirms it with Return in the combo box's line edit. The tests
    // look at messages and packets directly after this call, without waiting for events.
    void enter(const QString &path)
    {
        combo()->setEditText(path);
        QTest::keyClick(combo()->lineEdit(), Qt::Key_Return);
    }
};

} // namespace

void TestBadInput::imagePath_data()
{
    // The kind selects the branch in imagePath that prepares the path; the message is the exact
    // text expected. "empty" has no branch there, so its path simply stays an empty string.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Shared by paths where nothing exists and by paths that do exist but are no regular file,
    // such as a directory, a device or a pipe.
    const QString missing = QStringLiteral("This file not exist.");
    QTest::addRow("empty path") << "empty"
                                << "Please keyin Path.";
    QTest::addRow("directory") << "directory" << missing;
    QTest::addRow("missing file") << "missing" << missing;
    // A file of the same name without the blank does exist, so this row fails if the path is
    // trimmed before the lookup.
    QTest::addRow("name with a trailing blank") << "trailing blank" << missing;
    QTest::addRow("dangling symbolic link") << "dangling link" << missing;
    QTest::addRow("link to a directory") << "directory link" << missing;
    QTest::addRow("character device") << "device" << missing;
    QTest::addRow("named pipe: no read that waits for a writer") << "fifo" << missing;
    QTest::addRow("local socket") << "socket" << missing;
    QTest::addRow("kernel file that reports no size") << "proc"
                                                      << "This file is empty.";
    QTest::addRow("unreadable file") << "unreadable"
                                     << "This file cannot be read: Permission denied";
    QTest::addRow("empty file") << "empty file"
                                << "This file is empty.";
    // The limit is written out here as a number, while imagePath builds its file from
    // TftpUpload::MaxImageLength plus one. The two have to be kept in step.
    QTest::addRow("one byte over the size limit")
        << "too large"
        << "This file is too large: an image holds at most 16776703 bytes.";
}

void TestBadInput::imagePath()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    DownloadFixture f;
    QString path;
    // Declared outside the branches because the server must still be listening, and its socket
    // file still be there, when the path is entered further down.
    QLocalServer socketFile;
    // Declared after the fixture, so that if a check returns early the original user is back
    // before the fixture removes its temporary directory.
    std::optional<FileSystemUser> otherUser;
    if (kind == QLatin1String("directory")) {
        path = f.dir.path();
    } else if (kind == QLatin1String("missing")) {
        path = f.dir.filePath(QStringLiteral("nothing.bin"));
    } else if (kind == QLatin1String("trailing blank")) {
        path = f.write(QStringLiteral("fw.bin"), QByteArray(600, 'x')) + QLatin1Char(' ');
    } else if (kind == QLatin1String("dangling link")) {
        path = f.dir.filePath(QStringLiteral("gone.bin"));
        // The first argument is the target and the second the link itself, so path names a link
        // whose target was never created.
        QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("never-there.bin")), path));
    } else if (kind == QLatin1String("directory link")) {
        path = f.dir.filePath(QStringLiteral("dir.bin"));
        QVERIFY(QFile::link(QDir::tempPath(), path));
    } else if (kind == QLatin1String("device")) {
        // This device can be opened and read, but a read to its end would never finish, so it has
        // to be refused by its type.
        path = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("fifo")) {
        path = f.dir.filePath(QStringLiteral("pipe.bin"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == QLatin1String("socket")) {
        path = f.dir.filePath(QStringLiteral("socket.bin"));
        // With an absolute path, QLocalServer on Unix creates its socket file at exactly that
        // place.
        QVERIFY2(socketFile.listen(path), qPrintable(socketFile.errorString()));
    } else if (kind == QLatin1String("proc")) {
        path = QStringLiteral("/proc/self/status");
    } else if (kind == QLatin1String("unreadable")) {
        path = f.write(QStringLiteral("locked.bin"), QByteArray(600, 'x'));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // Mode 0 does not stop root from reading, so as root the file access moves to user 65534.
        // It happens only after the file has been created and its mode changed, both of which need
        // the original user.
        if (::geteuid() == 0)
            otherUser.emplace(65534);
    } else if (kind == QLatin1String("empty file")) {
        path = f.write(QStringLiteral("empty.bin"), QByteArray());
    } else if (kind == QLatin1String("too large")) {
        path = f.write(QStringLiteral("large.bin"), QByteArray());
        QFile large(path);
        // resize sets the length without writing any data, so the test gets a file just over 16 MB
        // quickly.
        QVERIFY(large.resize(TftpUpload::MaxImageLength + 1));
    }

    f.enter(path);
    // The original user has to be back before the good file further down is written to the
    // temporary directory, which the other user may not write to.
    otherUser.reset();
    QCOMPARE(f.fakes.prompts.messages.size(), 1);
    const MessageBoxRequest &box = f.fakes.prompts.messages.first();
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Information);
    QCOMPARE(box.caption, std::optional<QString>(Title));

    // Nothing lost: the path stays as typed, the dialog still offers the choice.
    // Nothing half-done: no port bound, no ARP tool started, nothing sent.
    QCOMPARE(f.combo()->currentText(), path);
    QVERIFY(f.dialog->isVisible() && !f.dialog->uploading());
    QCOMPARE(f.endpoint()->bindCount, 0);
    QVERIFY(f.endpoint()->sent.isEmpty());
    QVERIFY(f.fakes.processes.starts.isEmpty());

    // The corrected path goes ahead at once.
    f.fakes.prompts.clear();
    f.enter(f.write(QStringLiteral("good.bin"), QByteArray(1000, 'g')));
    QVERIFY2(f.fakes.prompts.messages.isEmpty(), qPrintable(f.fakes.prompts.texts().join(QLatin1Char('|'))));
    QVERIFY(f.dialog->uploading());
    // Nothing had been sent before this point, so a count of one shows that the corrected path
    // alone produced the write request.
    QCOMPARE(f.endpoint()->sent.size(), 1);
    QCOMPARE(f.endpoint()->sent.first().data, WriteRequest);
}

void TestBadInput::oddImageNamesUploadWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("shell characters")
        << QStringLiteral("fw image $(touch PWNED); `touch PWNED` | rm -rf * & 'x' \"y\" > z.bin");
    // An ordinary file on this system, however a file manager may hide it.
    QTest::addRow("leading dot") << QStringLiteral(".fw.bin");
    // The name begins with two dots but is an ordinary file name, not the parent directory.
    QTest::addRow("only a dot and an extension") << QStringLiteral("..bin");
}

void TestBadInput::oddImageNamesUploadWhole()
{
    QFETCH(QString, name);
    DownloadFixture f;
    QByteArray image(1300, Qt::Uninitialized);
    // The cast wraps at 256, so i = 37 gives 259 and is stored as 3. As 7 is odd, every byte value
    // occurs, zero bytes and values above 127 included, and a conversion to text on the way would
    // show.
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    const QString path = f.write(name, image);
    QVERIFY(!path.isEmpty());
    f.enter(path);
    QVERIFY2(f.fakes.prompts.messages.isEmpty(), qPrintable(f.fakes.prompts.texts().join(QLatin1Char('|'))));
    QCOMPARE(f.dialog->imagePath(), path);

    // The path reaches no program: the ARP tool gets the device address alone.
    QCOMPARE(f.fakes.processes.starts.size(), 1);
    QCOMPARE(f.fakes.processes.starts.first().arguments.last(), f.values.SelectedDeviceIp);
    QVERIFY(
        !f.fakes.processes.starts.first().arguments.join(QLatin1Char(' ')).contains(QLatin1String("PWNED")));

    // Every byte of the file goes out, block by block.
    QByteArray received;
    // In round 0 the last packet is the write request, which is not collected; ack(0) brings out
    // block 1. Rounds 1 to 3 each drop the four header bytes and collect 512, 512 and 276 bytes,
    // 1300 in all, and ack(3) ends the upload. If the dialog stops early the loop stops too, and
    // the comparison below fails.
    for (int block = 0; block <= 3 && f.dialog->uploading() && f.dialog->isVisible(); ++block) {
        const QByteArray last = f.endpoint()->sent.last().data;
        if (block > 0)
            received += last.mid(4);
        f.endpoint()->deliver(ack(block), f.values.SelectedDeviceIp, 50001);
    }
    QCOMPARE(received, image);
    QCOMPARE(f.fakes.prompts.texts(), QStringList{QStringLiteral("Data transmit finish")});
}

// --- addresses of the two Set IP dialogs

void TestBadInput::refusedAddressKeepsInput_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("message");
    const QString mask = QStringLiteral("255.255.255.0");
    const QString invalid = QStringLiteral(" is not a valid IP address");
    for (const char *ip : {"0.0.0.0", "255.255.255.255", "0.10.1.2", "10.1.2.0", "10.1.2.255"})
        QTest::addRow("Set IP: %s", ip)
            << "Setips" << QString::fromLatin1(ip) << mask << QString::fromLatin1(ip) + invalid;
    // The address in this row is acceptable, so only the mask can cause the message.
    QTest::addRow("Set IP: mask 0.0.0.0") << "Setips"
                                          << "10.1.2.3"
                                          << "0.0.0.0"
                                          << "Subnet mask can't set 0.0.0.0";
    for (const char *ip : {"0.0.0.0", "255.255.255.255", "0.1.2.3", "192.168.1.0", "10.0.0.255"})
        QTest::addRow("download mode: %s", ip)
            << "SetIPD" << QString::fromLatin1(ip) << QString() << QString::fromLatin1(ip) + invalid;
}

void TestBadInput::refusedAddressKeepsInput()
{
    QFETCH(QString, dialog);
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, message);
    FakePlatform fakes;
    Platform platform = fakes.platform();
    ProgramValues values;
    values.AdapterCount = 1;
    values.HostAdapters[0].IpText = QStringLiteral("10.1.2.1");
    values.HostAdapters[0].MaskText = QStringLiteral("255.255.255.0");
    values.HostAdapters[0].GatewayText = QStringLiteral("10.1.2.254");
    values.SelectedAdapterIp = QStringLiteral("10.1.2.1");

    std::unique_ptr<QDialog> window;
    QuillIPAddress *address = nullptr;
    // Stays null for SetIPD, which is tested without a mask; the checks below use that to leave
    // the mask out.
    QuillIPAddress *maskControl = nullptr;
    QPushButton *ok = nullptr;
    if (dialog == QLatin1String("Setips")) {
        window = std::make_unique<Setips>(values, platform);
        window->show();
        auto *option1 = window->findChild<QRadioButton *>(QStringLiteral("Option1"));
        // Setips opens with DHCP chosen and its address controls off, so the static option is
        // selected before any address is put in.
        option1->setChecked(true);
        address = window->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress1"));
        maskControl = window->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress2"));
        maskControl->setIpAddress(mask);
        ok = button(window.get(), "Command2");
    } else {
        window = std::make_unique<SetIPD>(values, platform);
        window->show();
        address = static_cast<SetIPD *>(window.get())->addressControl();
        ok = button(window.get(), "Command1");
    }
    address->setIpAddress(ip);
    FakeEndpoint *endpoint = fakes.endpoints.created.value(0);
    // The endpoint is already open before the click, so the empty send list below comes from the
    // refused address and not from a missing bind.
    QVERIFY(endpoint && endpoint->state() == 1);

    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(fakes.prompts.texts(), QStringList{message});
    QCOMPARE(fakes.prompts.messages.first().icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(fakes.prompts.messages.first().caption, std::optional<QString>(Title));
    QVERIFY(endpoint->sent.isEmpty());
    // The dialog stays, with what the user entered.
    QVERIFY(window->isVisible());
    QCOMPARE(address->ipAddress(), ip);
    if (maskControl)
        QCOMPARE(maskControl->ipAddress(), mask);

    // Corrected, one request goes out.
    fakes.prompts.clear();
    address->setIpAddress(QStringLiteral("10.1.2.20"));
    if (maskControl)
        maskControl->setIpAddress(QStringLiteral("255.255.255.0"));
    // The result is checked straight after the click, with no wait, so the device's answer has to
    // be queued beforehand; it is delivered when events are processed during the click. The window
    // is the timer's context object, so the call is dropped if the window goes first.
    if (dialog == QLatin1String("SetIPD"))
        QTimer::singleShot(0, window.get(), [&] {
            endpoint->deliver(DownloadModeTag() + QByteArray(1, '\x91'), QStringLiteral("10.1.2.20"), 8888);
        });
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(endpoint->sent.size(), 1);
    if (dialog == QLatin1String("Setips")) {
        QVERIFY(fakes.prompts.messages.isEmpty());
        // Bytes 20 to 23 of the request carry the new address: 0a 01 02 14 is 10.1.2.20.
        QCOMPARE(endpoint->sent.first().data.mid(20, 4), QByteArrayLiteral("\x0a\x01\x02\x14"));
        // The refused click used up sequence number 1.
        QCOMPARE(endpoint->sent.first().data.mid(6, 2), QByteArrayLiteral("\x00\x02"));
    } else {
        QCOMPARE(endpoint->sent.first().data, SetIpRequest(QStringLiteral("10.1.2.20")));
        QCOMPARE(fakes.prompts.texts(), QStringList{QStringLiteral("Set IP OK")});
    }
}

// --- host ports held by another program

void TestBadInput::setIpPortHeldByAnotherProgram()
{
    REQUIRE_OWN_NETWORK();
    FakePlatform fakes;
    SocketUdpEndpointFactory endpoints;
    // Only the endpoints are real here; message boxes, processes and the rest stay fakes, so
    // messages are recorded and can be compared.
    Platform platform{fakes.prompts, endpoints, fakes.processes, fakes.urls, fakes.network,
                      fakes.system,  [] {}};
    ProgramValues values;
    values.AdapterCount = 1;
    values.HostAdapters[0].IpText = Loopback;
    values.SelectedAdapterIp = Loopback;

    PortHolder holder(4001);
    QVERIFY(holder.busy());
    {
        // The inner block destroys this dialog before the holder lets go, so the port check after
        // it depends on the holder alone.
        Setips dialog(values, platform);
        dialog.show();
        QCOMPARE(
            fakes.prompts.texts(),
            QStringList{QStringLiteral("UDP port 4001 on 127.0.0.1 cannot be opened, so no answer of the "
                                       "device can arrive: bind: Address already in use")});
        QCOMPARE(fakes.prompts.messages.first().icon, MessageBoxRequest::Icon::Exclamation);
        // Still usable: OK says why nothing can go out, and EXIT closes it.
        fakes.prompts.clear();
        QTest::mouseClick(button(&dialog, "Command2"), Qt::LeftButton);
        QCOMPARE(fakes.prompts.texts(),
                 QStringList{QStringLiteral("The request could not be sent: The endpoint is not bound")});
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(button(&dialog, "Command1"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }
    holder.release();
    QVERIFY(portIsFree(4001));

    // Once the other program has gone, the next opening binds without a word.
    fakes.prompts.clear();
    // This dialog is never shown: constructing it is enough to open the port, as the state check
    // below confirms.
    Setips again(values, platform);
    QVERIFY2(fakes.prompts.messages.isEmpty(), qPrintable(fakes.prompts.texts().join(QLatin1Char('|'))));
    auto *sock1 = again.findChild<UdpEndpoint *>(QStringLiteral("sock1"));
    QVERIFY(sock1 && sock1->state() == 1 && sock1->localPort() == 4001);
    // done() must give the port up by itself, since the dialog object still exists when the port
    // is probed on the next line.
    again.done(QDialog::Rejected);
    QVERIFY(portIsFree(4001));
}

void TestBadInput::downloadModePortHeldByAnotherProgram()
{
    REQUIRE_OWN_NETWORK();
    QUdpSocket device;
    // Port 0 lets the system pick a free port, which link.devicePort then passes to the dialog.
    // This socket plays the device, but it never answers.
    QVERIFY2(device.bind(QHostAddress::LocalHost, 0), qPrintable(device.errorString()));
    FakePlatform fakes;
    SocketUdpEndpointFactory endpoints;
    Platform platform{fakes.prompts, endpoints, fakes.processes, fakes.urls, fakes.network,
                      fakes.system,  [] {}};
    ProgramValues values;
    DownloadModeLink link;
    link.localIp = Loopback;
    link.broadcastHost = Loopback;
    link.devicePort = device.localPort();
    // The device stays silent, so this short limit decides how long the last OK waits before it
    // reports "Set IP Fail".
    link.ackSeconds = 0.3;
    // The holder below takes 8001 as a plain number, so the link's default host port must be the
    // same or the test would block the wrong port.
    QCOMPARE(link.hostPort, quint16(8001));

    PortHolder holder(8001);
    QVERIFY(holder.busy());
    SetIPD dialog(values, platform, nullptr, link);
    dialog.addressControl()->setIpAddress(QStringLiteral("10.0.0.254"));
    dialog.show();
    // The message may come only after show() has returned, so the check runs the event loop until
    // it is there.
    QTRY_COMPARE(fakes.prompts.texts(), QStringList{HostPortBusyMessage(8001)});
    QVERIFY(!dialog.isListening());

    // OK while the port is still held: told again, nothing sent, the address kept.
    fakes.prompts.clear();
    QTest::mouseClick(button(&dialog, "Command1"), Qt::LeftButton);
    QCOMPARE(fakes.prompts.texts(), QStringList{HostPortBusyMessage(8001)});
    // A false result means that no datagram reached the device socket within 200 ms.
    QVERIFY(!device.waitForReadyRead(200));
    QCOMPARE(dialog.addressControl()->ipAddress(), QStringLiteral("10.0.0.254"));

    // The other program lets go: the next OK binds and sends.
    holder.release();
    fakes.prompts.clear();
    QTest::mouseClick(button(&dialog, "Command1"), Qt::LeftButton);
    QVERIFY(dialog.isListening());
    QTRY_VERIFY(device.hasPendingDatagrams());
    QCOMPARE(device.receiveDatagram().data(), SetIpRequest(QStringLiteral("10.0.0.254")));
    QCOMPARE(fakes.prompts.texts(), QStringList{QStringLiteral("Set IP Fail")});
    QTest::mouseClick(button(&dialog, "Command2"), Qt::LeftButton);
    QVERIFY(portIsFree(8001));
}

void TestBadInput::diagnosticPortHeldByAnotherProgram()
{
    REQUIRE_OWN_NETWORK();
    FakePlatform fakes;
    SocketUdpEndpointFactory endpoints;
    Platform platform{fakes.prompts, endpoints, fakes.processes, fakes.urls, fakes.network,
                      fakes.system,  [] {}};
    ProgramValues values;
    values.SelectedDeviceIp = Loopback;
    DownloadModeLink link;
    link.localIp = Loopback;

    PortHolder holder(8001);
    QVERIFY(holder.busy());
    Diagnostic window(values, platform, nullptr, link);
    window.show();
    QTRY_COMPARE(fakes.prompts.texts(), QStringList{HostPortBusyMessage(8001)});
    QVERIFY(!window.isListening());
    window.close();

    holder.release();
    fakes.prompts.clear();
    // The same window is shown again, not a new one: the port is tried anew on each showing, so
    // the earlier failure must leave nothing behind that prevents a later bind.
    window.show();
    QVERIFY(window.isListening());
    // The busy message at the first showing was allowed to arrive late, so a late one gets 50 ms
    // here; checking at once could pass before it appeared.
    QTest::qWait(50);
    QVERIFY(fakes.prompts.messages.isEmpty());
    window.close();
    QVERIFY(portIsFree(8001));
}

void TestBadInput::uploadPortHeldByAnotherProgram()
{
    REQUIRE_OWN_NETWORK();
    FakePlatform fakes;
    SocketUdpEndpointFactory endpoints;
    Platform platform{fakes.prompts, endpoints, fakes.processes, fakes.urls, fakes.network,
                      fakes.system,  [] {}};
    ProgramValues values;
    values.SelectedDeviceIp = Loopback;
    values.SelectedAdapterIp = Loopback;
    values.WindowsDirectory = QStringLiteral("/usr/sbin");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    {
        // The inner block closes the file, so all 1000 bytes are on disk before the dialog opens
        // it.
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(1000, 'f')) == 1000);
    }

    PortHolder holder(14321);
    QVERIFY(holder.busy());
    Download dialog(values, platform);
    dialog.show();
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("Combo1"));
    combo->setEditText(image);
    // Download binds its port only when an upload starts, unlike Setips, which does so on
    // construction. The busy port therefore shows up at this key press and not when the dialog
    // opens.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(fakes.prompts.texts(),
             QStringList{
                 QStringLiteral("Port 14321 cannot be opened on 127.0.0.1: bind: Address already in use")});
    QCOMPARE(fakes.prompts.messages.first().icon, MessageBoxRequest::Icon::Exclamation);
    // The dialog closed without starting the transfer, and holds nothing.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.upload().state(), TftpUpload::State::Cancelled);
    // An empty last packet shows that not even the write request was built.
    QCOMPARE(dialog.upload().lastPacket(), QByteArray());
    holder.release();
    QVERIFY(portIsFree(14321));
    QCOMPARE(QFileInfo(image).size(), qint64(1000));
}

// Generates main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
