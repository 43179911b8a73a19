/*
 * Opens each window and compares the names Qt's accessibility interface gives for its widgets with
 * what a user should hear. The window() method supplies the window by name: it opens the main
 * window on the first call and keeps it, and replaces the previous dialog on later ones. heardIn()
 * then gathers the names of a whole window, while nameOf() reads that of one widget. All tests
 * share one rig, so what one of them changes there is still in place for the next.
 */
#include "about/frmabout.h"
#include "downloadmode/diagnostic.h"
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "ipconfig/quillipaddress.h"
#include "ipconfig/setips.h"
#include "shell/pending.h"
#include "support/windowrig.h"

#include <QAccessible>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

// What a screen reader hears: every control of every window has a name that says
// what it is, read through Qt's accessibility interface as assistive technology does.
namespace {

// Roles of the things a user meets and a reader announces; plain containers and
// drawn decorations (the dots between address fields, the separator lines) are not.
bool isControl(QAccessible::Role role)
{
    // A role not listed here counts as a control, so a new kind of widget must have a name unless
    // its role is added to the exceptions.
    switch (role) {
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Window:
    case QAccessible::Dialog:
    case QAccessible::Separator:
    case QAccessible::Border:
    case QAccessible::Graphic:
    // Read by their orientation and position; the menu bar's entries are checked one by one.
    case QAccessible::ScrollBar:
    case QAccessible::MenuBar:
        return false;
    default:
        return true;
    }
}

// One widget or menu entry as a reader gets it; the object name serves only to identify it in a
// failure message.
struct Heard
{
    QString object;
    QAccessible::Role role;
    QString name;
};

// Every visible widget of a window with the name and role a reader gets for it.
QList<Heard> heardIn(QWidget *window)
{
    QList<Heard> heard;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Hidden widgets are not announced, and a child that is a window of its own is not part of
        // this one.
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || !iface->isValid())
            continue;
        heard.append({widget->objectName(), iface->role(), iface->text(QAccessible::Name)});
        // Menu entries are actions, not widgets, so findChildren() does not return them. They are
        // read as children of the menu bar's interface and recorded as "menu 0", "menu 1" and so
        // on.
        if (iface->role() == QAccessible::MenuBar)
            for (int i = 0; i < iface->childCount(); ++i)
                heard.append({QStringLiteral("menu %1").arg(i), iface->child(i)->role(),
                              iface->child(i)->text(QAccessible::Name)});
    }
    return heard;
}

// A widget that is not found, or has no interface, gives a text such as "<missing txtIP3>" instead
// of an empty name, so the failed comparison tells which object was looked for.
QString nameOf(QWidget *window, const QString &objectName)
{
    QWidget *widget = window->findChild<QWidget *>(objectName);
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<missing %1>").arg(objectName);
}

HostAdapter lanAdapter()
{
    HostAdapter entry;
    entry.IpText = QStringLiteral("10.0.0.1");
    entry.MaskText = QStringLiteral("255.255.255.0");
    entry.GatewayText = QStringLiteral("10.0.0.254");
    entry.MacAddress = QByteArray::fromHex("020000000001");
    entry.InterfaceName = QStringLiteral("eth1");
    return entry;
}

} // namespace

class TestAccessibleNames : public QObject
{
    Q_OBJECT
private slots:
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void namesSayWhatControlsAre_data();
    void namesSayWhatControlsAre();
    void listColumnsReadTheirCaptions();
    void optionCaptionsSelectTheirOption();

private:
    QWidget *window(const QString &name);

    WindowRig m_rig{1};
    // Declared after m_rig so that it is destroyed first. The dialog is a child of the rig's
    // window, which would otherwise delete it and leave this pointer to delete it again.
    std::unique_ptr<QWidget> m_dialog;
};

// Returns the named window, shown and still owned by this object. A returned dialog lives only
// until the next call. The name must be one of the seven handled here.
QWidget *TestAccessibleNames::window(const QString &name)
{
    if (!m_rig.window) {
        // The adapter is in place before the window opens, and one device is listed after it; the
        // expected "1 device" comes from that single reply.
        m_rig.values.HostAdapters[0] = lanAdapter();
        m_rig.open();
        ListedReply reply;
        reply.ip = QStringLiteral("10.0.0.20");
        m_rig.list(reply);
        m_rig.values.SelectedAdapterIp = QStringLiteral("10.0.0.1");
    }
    ProgramValues &values = m_rig.values;
    Platform &platform = *m_rig.platform;
    QWidget *parent = m_rig.window.get();
    // The old dialog goes before the next is made, and also when "start" is asked for, so at most
    // one dialog hangs on the main window.
    m_dialog.reset();
    if (name == QLatin1String("start"))
        return m_rig.window.get();
    if (name == QLatin1String("pending"))
        m_dialog = std::make_unique<pending>(parent);
    else if (name == QLatin1String("Setips"))
        m_dialog = std::make_unique<Setips>(values, platform, parent);
    else if (name == QLatin1String("SetIPD"))
        m_dialog = std::make_unique<SetIPD>(values, platform, parent);
    else if (name == QLatin1String("Download"))
        m_dialog = std::make_unique<Download>(values, platform, parent);
    else if (name == QLatin1String("Diagnostic"))
        m_dialog = std::make_unique<Diagnostic>(values, platform, parent);
    else if (name == QLatin1String("frmAbout"))
        m_dialog = std::make_unique<frmAbout>(parent);
    m_dialog->show();
    return m_dialog.get();
}

void TestAccessibleNames::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("window");
    for (const char *name : {"start", "pending", "Setips", "SetIPD", "Download", "Diagnostic", "frmAbout"})
        QTest::addRow("%s", name) << QString::fromLatin1(name);
}

void TestAccessibleNames::everyControlIsNamed()
{
    QFETCH(QString, window);
    QList<Heard> heard;
    // The fetched variable hides the method of the same name, hence this->window. The call makes
    // sure that the parent window exists.
    if (window == QLatin1String("pending")) {
        // Shown only while a search waits: heard while it runs.
        this->window(QStringLiteral("start"));
        pending progress(m_rig.window.get(), 0.001);
        // The timer fires inside the event loop of run(), while the progress window is up. The
        // list is filled by the time run() returns.
        QTimer::singleShot(0, &progress, [&] { heard = heardIn(&progress); });
        progress.run();
    } else {
        heard = heardIn(this->window(window));
    }
    // Without this check a window in which nothing was heard would pass, as it has no unnamed
    // controls either.
    QVERIFY(!heard.isEmpty());
    QStringList unnamed;
    // All unnamed controls are collected before the test fails, so one run reports every one in
    // the window. A name made of blanks counts as none.
    for (const Heard &h : heard)
        if (isControl(h.role) && h.name.trimmed().isEmpty())
            unnamed.append(QStringLiteral("%1 (role %2)").arg(h.object).arg(int(h.role)));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void TestAccessibleNames::namesSayWhatControlsAre_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");

    // Window and object together make the row's tag, since names such as Command1 occur in several
    // windows.
    const auto row = [](const char *window, const char *object, const char *name) {
        QTest::addRow("%s %s", window, object)
            << QString::fromLatin1(window) << QString::fromLatin1(object) << QString::fromUtf8(name);
    };
    row("start", "Command3", "Delete");
    row("start", "Command4", "Search");
    row("start", "ListView1", "Device list");
    row("start", "DeviceCount", "1 device");
    row("start", "SearchedAdapters", "Searched: eth1 (10.0.0.1)");
    row("Setips", "Option1", "Set IP");
    row("Setips", "Option2", "Enable DHCP");
    row("Setips", "QuillIPAddress1", "IP");
    row("Setips", "QuillIPAddress2", "Mask");
    row("Setips", "QuillIPAddress3", "Gateway");
    // Object names count from 0 and spoken names from 1: txtIP0 is part 1, txtIP3 part 4.
    row("Setips", "txtIP0", "part 1 of 4");
    row("Setips", "txtIP3", "part 4 of 4");
    row("Setips", "Command2", "OK");
    row("Setips", "Command1", "EXIT");
    row("SetIPD", "QuillIPAddress1", "IP Address");
    row("SetIPD", "txtIP1", "part 2 of 4");
    row("SetIPD", "Command1", "OK");
    row("SetIPD", "Command2", "Cancel");
    row("Download", "Combo1", "Image files");
    row("Download", "ProgressBar1", "Upload progress");
    row("Download", "Command1", "OK");
    row("Download", "Command2", "CANCEL");
    row("frmAbout", "picIcon", "Program icon");
    row("frmAbout", "cmdOK", "OK");
    row("pending", "ProgressBar1", "Search progress");
    row("pending", "Command1", "Cancel");
    row("Diagnostic", "List1", "Diagnostic messages");
    row("start", "StatusBar", "Status");
}

void TestAccessibleNames::namesSayWhatControlsAre()
{
    QFETCH(QString, window);
    QFETCH(QString, object);
    QFETCH(QString, name);
    QWidget *shown = this->window(window);
    // The address fields are found inside their own control.
    QWidget *scope = shown;
    // Setips has three address controls, so the search is narrowed to the first; the txtIP rows
    // speak of its parts only.
    if (object.startsWith(QLatin1String("txtIP")))
        scope = shown->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress1"));
    QCOMPARE(nameOf(scope, object), name);
}

void TestAccessibleNames::listColumnsReadTheirCaptions()
{
    QWidget *shown = window(QStringLiteral("start"));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(shown->findChild<QTreeWidget *>());
    QVERIFY(list);
    QStringList headers;
    // The list's interface has the column headers among its other children, so they are picked out
    // by role. Comparing the whole list also checks their order and that there is no further
    // column.
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        if (child && child->role() == QAccessible::ColumnHeader)
            headers.append(child->text(QAccessible::Name));
    }
    QCOMPARE(headers, QString::fromLatin1("Wireless Device|IP Address|ESS-ID|Channel No|WEP|Mac Address")
                          .split(QLatin1Char('|')));
}

void TestAccessibleNames::optionCaptionsSelectTheirOption()
{
    QWidget *shown = window(QStringLiteral("Setips"));
    auto *option1 = shown->findChild<QRadioButton *>(QStringLiteral("Option1"));
    auto *option2 = shown->findChild<QRadioButton *>(QStringLiteral("Option2"));
    auto *ip = shown->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress1"));
    // The dialog starts on DHCP, so the click on the first caption has to change something.
    QVERIFY(option2->isChecked());
    QTest::mouseClick(shown->findChild<QLabel *>(QStringLiteral("Label3")), Qt::LeftButton);
    QVERIFY(option1->isChecked());
    // As a click on the button itself: the proposal is filled in.
    QVERIFY(ip->isEnabled());
    QCOMPARE(ip->ipAddress(), QStringLiteral("10.0.0.2"));
    QTest::mouseClick(shown->findChild<QLabel *>(QStringLiteral("Label1")), Qt::LeftButton);
    QVERIFY(option2->isChecked());
    QVERIFY(!ip->isEnabled());
    // The other labels select nothing.
    QTest::mouseClick(shown->findChild<QLabel *>(QStringLiteral("Label2")), Qt::LeftButton);
    // Option2 was already checked, so this shows that Label2 does not switch to Option1.
    QVERIFY(option2->isChecked());
}

// QTEST_MAIN creates the QApplication before the test object, whose members come to hold widgets
// and cannot do so without it.
QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
