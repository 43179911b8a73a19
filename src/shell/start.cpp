#include "shell/start.h"

#include "hostnet/adapterenumeration.h"
#include "hostnet/hosthelpers.h"
#include "management/devicelistfile.h"
#include "management/devicelisttexts.h"
#include "management/devicerecordcsv.h"
#include "management/devicerecordjson.h"
#include "management/devicesearch.h"
#include "management/managementpackets.h"
#include "management/programvalues.h"
#include "management/targetaddress.h"
#include "platform/ipv4text.h"
#include "platform/platform.h"
#include "platform/processstarter.h"
#include "platform/twips.h"
#include "platform/udpendpoint.h"
#include "platform/udpendpointarray.h"
#include "platform/urlopener.h"
#include "platform/userprompts.h"
#include "shell/devicelist.h"
#include "shell/dialogopener.h"
#include "shell/imagelists.h"
#include "shell/pending.h"
#include "shell/sessionend.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Twips of the toolbar: 1.5 x the button height of 375.
constexpr double ToolbarListTop = 1.5 * 375;

} // namespace

start::start(ProgramValues &values, Platform &platform, DialogOpener &dialogs)
    : start(values, platform, dialogs, Timing{})
{
}

start::start(ProgramValues &values, Platform &platform, DialogOpener &dialogs, Timing timing)
    : m_values(values), m_platform(platform), m_dialogs(dialogs), m_timing(timing),
      m_enumeration(std::make_unique<AdapterEnumeration>(platform.network))
{
    setObjectName(QStringLiteral("start"));
    m_endpoints = new UdpEndpointArray(platform.endpoints, this);
    m_endpoints->setObjectName(QStringLiteral("udpPeerA"));
    m_search = new DeviceSearch(values, *m_endpoints, *m_enumeration, this);
    connect(m_search, &DeviceSearch::deviceListed, this, &start::addDevice);
    connect(m_search, &DeviceSearch::burstHandled, this, &start::burstHandled);
    m_burstEnd = new QTimer(this);
    m_burstEnd->setSingleShot(true);
    m_burstEnd->setInterval(0);
    connect(m_burstEnd, &QTimer::timeout, this, &start::burstHandled);

    // Start-up: the host facts, then the window itself.
    m_values.OsPlatformId = ReadPlatformId(platform.system);
    m_values.WindowsDirectory = ReadWindowsDirectory(platform.system);
    setWindowTitle(programTitle());
    setWindowIcon(ImageLists::windowIcon());

    auto *surface = new QWidget(this);
    setCentralWidget(surface);
    m_line = new QWidget(surface);
    m_line->setObjectName(QStringLiteral("Line1"));
    m_line->setAutoFillBackground(true);

    buildToolbar();
    m_list = new DeviceList(surface);
    connect(m_list, &DeviceList::entryPressed, this, &start::entryPressed);
    connect(m_list, &DeviceList::popupRequested, this, &start::showPopup);
    connect(m_list, &DeviceList::openRequested, this, &start::openWebPage);
    connect(m_list, &DeviceList::deleteRequested, this, &start::deleteSelected);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &start::selectionChanged);
    m_list->move(0, twipsToPixelsY(600));
    buildMenus();

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("DeviceCount"));
    m_countLabel->setTextFormat(Qt::PlainText);
    m_adaptersLabel = new QLabel(this);
    m_adaptersLabel->setObjectName(QStringLiteral("SearchedAdapters"));
    m_adaptersLabel->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setAccessibleName(QStringLiteral("Status"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_countLabel);
    statusBar()->addWidget(m_adaptersLabel, 1);
    showDeviceCount();

    auto *searchKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(searchKey, &QShortcut::activated, this, [this] {
        if (m_command4->isEnabled())
            commandSearch();
    });
    resize(twipsToPixelsX(9480), twipsToPixelsY(6495));
    layoutList();

    applyCommandStates(CommandEvent::StartUp);
}

start::~start()
{
    CloseSearchEndpoints();
}

void start::applyCommandStates(CommandEvent event)
{
    const auto set = [this](std::initializer_list<QAction *> actions, bool enabled) {
        for (QAction *action : actions)
            setCommandEnabled(action, enabled);
    };
    switch (event) {
    case CommandEvent::StartUp:
        set({m_delete, m_all, m_mload, m_mOpen, m_save, m_saveas, m_connect, m_helptopic}, false);
        m_command3->setEnabled(false);
        setCommandEnabled(m_setip, true);
        break;
    case CommandEvent::ListCleared:
        m_saveas->setEnabled(false);
        break;
    case CommandEvent::SearchStarted:
        m_connect->setEnabled(false);
        break;
    case CommandEvent::SearchButtonPressed:
        m_command3->setEnabled(false);
        m_command4->setEnabled(false);
        break;
    case CommandEvent::SearchButtonDone:
        m_command4->setEnabled(true);
        break;
    case CommandEvent::DeviceListed:
        set({m_delete, m_all, m_connect, m_mload, m_setip, m_saveas}, true);
        m_command3->setEnabled(true);
        break;
    case CommandEvent::AdminOpenedWithoutSelection:
        set({m_setip, m_mload}, false);
        break;
    case CommandEvent::LeftPressOnEntry:
        set({m_mload, m_setip, m_connect}, true);
        break;
    case CommandEvent::RightReleaseOnEntry:
        m_mreturn->setEnabled(false);
        set({m_mDownload, m_mload, m_setip, m_msetip, m_mDiag, m_mDiagnois, m_connect}, true);
        break;
    case CommandEvent::RightReleaseOnNothing:
        set({m_mDownload, m_mload}, false);
        break;
    case CommandEvent::ListEmptied:
        set({m_delete, m_all, m_connect, m_saveas}, false);
        m_command3->setEnabled(false);
        break;
    }
}

void start::setCommandEnabled(QAction *action, bool enabled)
{
    action->setProperty("enabledByRules", enabled);
    action->setEnabled(enabled && !(reachesOneDevice(action) && m_list->selectedCount() > 1));
}

bool start::reachesOneDevice(const QAction *action) const
{
    // Set IP sends one device's MAC: with several selected it waits until one is left.
    return action == m_setip || action == m_msetip;
}

void start::selectionChanged()
{
    for (QAction *action : {m_setip, m_msetip})
        setCommandEnabled(action, action->property("enabledByRules").toBool());
}

void start::buildToolbar()
{
    auto makeButton = [this](const char *name, const QString &tip, const QString &image, double left) {
        auto *button = new QToolButton(centralWidget());
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setProperty("image", image);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(false);
        button->setGeometry(twipsRect(left, 120, 375, 375));
        return button;
    };
    m_command3 = makeButton("Command3", QStringLiteral("Delete"), QStringLiteral("delete"), 120);
    m_command4 = makeButton("Command4", QStringLiteral("Search"), QStringLiteral("search"), 480);
    connect(m_command3, &QToolButton::clicked, this, &start::deleteSelected);
    connect(m_command4, &QToolButton::clicked, this, &start::commandSearch);
    followPalette();
}

void start::followPalette()
{
    for (QToolButton *button : {m_command3, m_command4})
        button->setIcon(ImageLists::toolbarImage(button->property("image").toString(), palette()));
    QPalette linePalette = m_line->palette();
    linePalette.setColor(QPalette::Window, ImageLists::separator(palette()));
    m_line->setPalette(linePalette);
}

void start::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_command3)
        followPalette();
}

void start::buildMenus()
{
    auto add = [this](QMenu *menu, const char *name, const QString &caption) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        if (caption == QLatin1String("-")) {
            // A separator's caption would be drawn as a section title.
            action->setText(QString());
            action->setSeparator(true);
        }
        menu->addAction(action);
        return action;
    };
    auto topMenu = [this](const char *name, const QString &caption, bool inBar) {
        auto *menu = new QMenu(caption, this);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        if (inBar)
            menuBar()->addMenu(menu);
        return menu;
    };
    auto hide = [](QAction *action) { action->setVisible(false); };

    QMenu *file = topMenu("file", QStringLiteral("&File"), true);
    QAction *mOpen = add(file, "mOpen", QStringLiteral("&Open"));
    hide(mOpen);
    QAction *save = add(file, "save", QStringLiteral("&Save"));
    hide(save);
    QAction *saveas = add(file, "saveas", QStringLiteral("Save &As"));
    hide(add(file, "file1p", QStringLiteral("-")));
    QAction *connectItem = add(file, "connect", QStringLiteral("&Connect"));
    add(file, "file2p", QStringLiteral("-"));
    QAction *mexit = add(file, "mexit", QStringLiteral("&Exit"));

    QMenu *edit = topMenu("edit", QStringLiteral("&Edit"), true);
    QAction *deleteItem = add(edit, "delete", QStringLiteral("&Delete"));
    QAction *all = add(edit, "all", QStringLiteral("Delete &All"));
    add(edit, "dedit", QStringLiteral("-"));
    QAction *searchItem = add(edit, "search", QStringLiteral("&Search"));
    QAction *selectAll = add(edit, "selectall", QStringLiteral("Select A&ll"));

    QMenu *view = topMenu("view", QStringLiteral("&View"), true);
    QAction *toolbar = add(view, "toolbar", QStringLiteral("&Toolbar"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);

    QMenu *admin = topMenu("admin", QStringLiteral("&Admin"), true);
    QAction *setip = add(admin, "setip", QStringLiteral("Set &IP Address..."));
    add(admin, "donset", QStringLiteral("-"));
    QAction *mDiagnois = add(admin, "MDiagnois", QStringLiteral("&Diagnostic"));
    hide(mDiagnois);
    QAction *mReturnToNormal = add(admin, "MReturnToNormal", QStringLiteral("&Return to &Normal mode"));
    hide(mReturnToNormal);
    QAction *mload = add(admin, "Mload", QStringLiteral("Upgrade FW"));

    QMenu *help = topMenu("Mhelp", QStringLiteral("&Help"), true);
    QAction *helptopic = add(help, "helptopic", QStringLiteral("Help &Topics..."));
    hide(helptopic);
    QAction *about = add(help, "Mabout", QStringLiteral("About  ") + programTitle());

    m_mpop = topMenu("Mpop", QStringLiteral("Mpop"), false);
    QAction *msetip = add(m_mpop, "Msetip", QStringLiteral("Set &IP Address"));
    msetip->setEnabled(false);
    QAction *mDownload = add(m_mpop, "mDownload", QStringLiteral("Upgrade FW"));
    mDownload->setEnabled(false);
    QAction *mreturn = add(m_mpop, "Mreturn", QStringLiteral("&Return to Normal Mode"));
    hide(mreturn);
    QAction *mDiag = add(m_mpop, "MDiag", QStringLiteral("&Diagnostic"));
    hide(mDiag);
    add(m_mpop, "pop1", QStringLiteral("-"));
    QAction *mdelete = add(m_mpop, "Mdelete", QStringLiteral("&Delete"));
    QAction *mcopy = add(m_mpop, "Mcopy", QStringLiteral("Copy"));

    m_mall = topMenu("Mall", QStringLiteral("Mall"), false);
    QAction *mdelall = add(m_mall, "Mdelall", QStringLiteral("Delete &All"));

    // The keys that the window takes for these commands, shown beside them. They act
    // through the menu only while it is open (the window and the list handle them
    // otherwise), so that no key is taken twice.
    const auto showKey = [](QAction *action, const QKeySequence &key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    };
    showKey(searchItem, QKeySequence(Qt::Key_F5));
    showKey(deleteItem, QKeySequence(Qt::Key_Delete));
    showKey(mdelete, QKeySequence(Qt::Key_Delete));
    showKey(mcopy, QKeySequence::Copy);
    showKey(selectAll, QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, m_list, &QTreeWidget::selectAll);

    m_mOpen = mOpen;
    m_save = save;
    m_saveas = saveas;
    m_connect = connectItem;
    m_delete = deleteItem;
    m_all = all;
    m_toolbar = toolbar;
    m_setip = setip;
    m_mDiagnois = mDiagnois;
    m_mload = mload;
    m_helptopic = helptopic;
    m_msetip = msetip;
    m_mDownload = mDownload;
    m_mreturn = mreturn;
    m_mDiag = mDiag;

    connect(mOpen, &QAction::triggered, this, [this] {
        // Shows the file-open dialog; the choice has no use yet.
        m_platform.prompts.getOpenFileName(this, QString());
    });
    connect(saveas, &QAction::triggered, this, &start::saveList);
    connect(connectItem, &QAction::triggered, this, &start::openWebPage);
    connect(mexit, &QAction::triggered, this, &QWidget::close);
    connect(deleteItem, &QAction::triggered, this, &start::deleteSelected);
    connect(mdelete, &QAction::triggered, this, &start::deleteSelected);
    connect(mcopy, &QAction::triggered, m_list, &DeviceList::copySelected);
    connect(all, &QAction::triggered, this, &start::deleteAll);
    connect(mdelall, &QAction::triggered, this, &start::deleteAll);
    connect(searchItem, &QAction::triggered, this, &start::SearchDevices);
    connect(toolbar, &QAction::triggered, this, &start::toggleToolbar);
    connect(admin, &QMenu::aboutToShow, this, &start::adminCheck);
    connect(setip, &QAction::triggered, this, &start::setIpCommand);
    connect(msetip, &QAction::triggered, this, &start::setIpCommand);
    connect(mload, &QAction::triggered, this, &start::upgradeCommand);
    connect(mDownload, &QAction::triggered, this, &start::upgradeCommand);
    connect(mDiagnois, &QAction::triggered, this, &start::diagnosticCommand);
    connect(mDiag, &QAction::triggered, this, &start::diagnosticCommand);
    connect(mReturnToNormal, &QAction::triggered, this, &start::returnToNormalCommand);
    connect(mreturn, &QAction::triggered, this, &start::returnToNormalCommand);
    connect(about, &QAction::triggered, this, [this] { m_dialogs.showAbout(this); });
}

void start::startUp()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    m_command4->setFocus();
    m_platform.clock.delay(m_timing.startUpDelaySeconds);
    SearchDevices();
}

void start::layoutList()
{
    const QWidget *surface = centralWidget();
    m_line->setGeometry(0, 0, qMax(width(), twipsToPixelsX(10560)), 4);
    const int top = m_list->y();
    // The list ends at the window's lower edge so that its last entries and its
    // scroll bar stay reachable.
    m_list->setGeometry(0, top, surface->width(), qMax(0, surface->height() - top));
    m_list->fitColumnsToWindow(pixelsToTwipsX(frameGeometry().width()));
}

void start::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutList();
}

void start::toggleToolbar()
{
    // The action has already inverted its check mark.
    const bool shown = m_toolbar->isChecked();
    m_command3->setVisible(shown);
    m_command4->setVisible(shown);
    if (shown) {
        m_list->move(0, twipsToPixelsY(ToolbarListTop));
    } else {
        m_list->setGeometry(0, 0, m_list->width(), centralWidget()->height());
    }
}

void start::adminCheck()
{
    if (!m_list->selectedEntry())
        applyCommandStates(CommandEvent::AdminOpenedWithoutSelection);
}

void start::commandSearch()
{
    applyCommandStates(CommandEvent::SearchButtonPressed);
    SearchDevices();
    applyCommandStates(CommandEvent::SearchButtonDone);
}

void start::SearchDevices()
{
    m_list->removeAll();
    m_burst.clear();
    applyCommandStates(CommandEvent::ListCleared);
    showDeviceCount();
    if (const AdapterEnumerationResult enumerated = m_search->begin(); !enumerated) {
        // No caption of its own (the application's), no icon; then the program ends.
        MessageBoxRequest request;
        request.text = enumerated.text();
        request.icon = MessageBoxRequest::Icon::None;
        m_platform.prompts.showMessage(this, request);
        m_ending = true;
        if (m_platform.endProgramFailed)
            m_platform.endProgramFailed();
        else
            m_platform.endProgram();
        return;
    }
    applyCommandStates(CommandEvent::SearchStarted);
    pending progress(this, m_timing.searchStepSeconds, m_platform.clock);
    progress.run();
    m_search->BindSearchEndpoints();
    showSearchedAdapters();
    // Silent failures would leave an empty list that looks like a network without
    // devices; the next search binds again.
    if (m_search->SendDiscoveryRequests() == 0) {
        MessageBoxRequest request = titledMessage(searchNotSentText(), MessageBoxRequest::Icon::Exclamation);
        m_platform.prompts.showMessage(this, request);
    }
}

void start::CloseSearchEndpoints()
{
    if (m_search)
        m_search->CloseSearchEndpoints();
}

void start::addDevice(const DeviceEntry &entry)
{
    // The list, the count and the commands follow once per burst of replies, not once
    // per device: a large network answers with thousands at once, and one insertion
    // of many entries costs the view little more than one of a single entry. An
    // endpoint that never says its burst ended still shows its devices on the next
    // pass of the event loop.
    // A zero timer, not a posted call: it costs no wake-up of the event loop when the
    // burst's end stops it first, as it almost always does.
    if (m_burst.isEmpty())
        m_burstEnd->start();
    m_burst.append(entry);
}

void start::burstHandled()
{
    m_burstEnd->stop();
    if (m_burst.isEmpty())
        return;
    m_list->addDevices(m_burst);
    m_burst.clear();
    applyCommandStates(CommandEvent::DeviceListed);
    showDeviceCount();
}

QList<DeviceEntry> start::selectedDevices() const
{
    return m_list->selectedDevices();
}

void start::noteSelection(const DeviceEntry &device)
{
    m_values.SelectedDeviceIp = device.texts.ipAddress;
    // Commands for this device go out through the adapter it answered on, named by
    // its interface: two adapters without an address share the text 0.0.0.0.
    if (!device.adapterIp.isEmpty()) {
        m_values.SelectedAdapterIp = device.adapterIp;
        m_values.SelectedAdapterInterface = device.adapter;
    }
}

const DeviceEntry *start::targetSelectedDevice()
{
    // A command acts on the entry selected now, whether the mouse, the keyboard or
    // the list itself selected it, and never on one listed after it.
    const DeviceEntry *device = DeviceList::deviceFromItem(m_list->selectedEntry());
    m_values.Selection.clear();
    for (const DeviceEntry &entry : m_list->selectedDevices())
        m_values.Selection.append({entry.target(), entry.texts.deviceName});
    if (!device)
        return nullptr;
    noteSelection(*device);
    if (device->texts.deviceMac.size() == 6)
        m_values.SelectedDeviceMac = device->texts.deviceMac;
    return device;
}

void start::entryPressed(QTreeWidgetItem *entry, Qt::MouseButton button)
{
    const DeviceEntry *device = DeviceList::deviceFromItem(entry);
    if (device && button == Qt::LeftButton) {
        noteSelection(*device);
        applyCommandStates(CommandEvent::LeftPressOnEntry);
    }
}

void start::showPopup(const QPoint &globalPos, bool fromKeyboard)
{
    const DeviceEntry *device = DeviceList::deviceFromItem(m_list->selectedEntry());
    QMenu *menu = device ? m_mpop : m_mall;
    if (device) {
        noteSelection(*device);
        applyCommandStates(CommandEvent::RightReleaseOnEntry);
    } else {
        applyCommandStates(CommandEvent::RightReleaseOnNothing);
    }
    menu->popup(globalPos);
    // A menu opened by a key starts with its first item highlighted, as the menu bar's
    // do; otherwise the first Return would only highlight it and a second one act.
    if (!fromKeyboard)
        return;
    for (QAction *action : menu->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            menu->setActiveAction(action);
            break;
        }
    }
}

void start::saveList()
{
    const UserPrompts::SaveChoice choice =
        m_platform.prompts.getSaveFileName(this, DeviceListFile::saveFilter());
    if (choice.path.isEmpty())
        return;
    const DeviceListFile::Target target = DeviceListFile::targetFor(choice.path, choice.filterIndex);
    if (DeviceListFile::needsReplaceQuestion(choice.path, target)) {
        MessageBoxRequest question =
            titledMessage(DeviceListFile::replaceQuestion(target.path), MessageBoxRequest::Icon::Exclamation);
        question.buttons = MessageBoxRequest::Buttons::OkCancel;
        question.defaultButton = MessageBoxRequest::Answer::Cancel;
        if (m_platform.prompts.showMessage(this, question) != MessageBoxRequest::Answer::Ok)
            return;
    }
    // In the order shown, sorted or not.
    const DeviceRecords records = m_list->records();
    const QByteArray contents = target.format == DeviceListFile::Format::Json
                                    ? DeviceRecordJson::array(records)
                                    : DeviceRecordCsv::document(records);
    const QString reason = DeviceListFile::writeWhole(target.path, contents);
    if (!reason.isEmpty())
        m_platform.prompts.showMessage(this,
                                       titledMessage(DeviceListFile::failureMessage(target.path, reason),
                                                     MessageBoxRequest::Icon::Exclamation));
}

void start::showDeviceCount()
{
    m_countLabel->setText(DeviceListTexts::count(m_list->count()));
}

void start::showSearchedAdapters()
{
    // Only the adapters whose port 4001 is bound, as corvane-apctl names them: a request
    // through any other never left.
    QStringList adapters;
    for (int i = 0; i < m_values.AdapterCount; ++i) {
        const UdpEndpoint *endpoint = m_endpoints->at(i);
        if (!endpoint || endpoint->state() == 0)
            continue;
        const HostAdapter &adapter = m_values.HostAdapters[static_cast<size_t>(i)];
        adapters.append(DeviceListTexts::adapter(adapter.InterfaceName, adapter.IpText));
    }
    m_adaptersLabel->setText(DeviceListTexts::searchedAdapters(adapters));
}

void start::openWebPage()
{
    const DeviceEntry *device = targetSelectedDevice();
    if (!device)
        return;
    const QString address = device->texts.ipAddress;
    // The address comes from the network: only a dotted IPv4 address reaches the ARP
    // tool or the browser.
    if (!isDottedIpv4(address))
        return;
    FlushArpEntry(m_platform.processes, m_values.WindowsDirectory, address);
    const QString url = QStringLiteral("http://") + address;
    if (m_platform.urls.openUrl(url))
        return;
    // Not silent: the user would wait for a browser that never comes.
    QString text = QStringLiteral("The web page %1 could not be opened").arg(url);
    const QString reason = m_platform.urls.failureReason();
    text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason + QLatin1Char('.');
    m_platform.prompts.showMessage(this, titledMessage(text, MessageBoxRequest::Icon::Exclamation));
}

void start::deleteSelected()
{
    m_list->removeSelected();
    if (m_list->count() == 0)
        applyCommandStates(CommandEvent::ListEmptied);
    showDeviceCount();
}

void start::deleteAll()
{
    m_list->removeAll();
    applyCommandStates(CommandEvent::ListEmptied);
    showDeviceCount();
}

void start::setIpCommand()
{
    // One device's MAC goes into the request: never with several selected.
    if (!m_list->selectedEntry() || m_list->selectedCount() > 1)
        return;
    CloseSearchEndpoints();
    const DeviceEntry *device = targetSelectedDevice();
    if (device && device->texts.stateIcon == QLatin1String("Download"))
        m_dialogs.showSetIPD(this);
    else
        m_dialogs.showSetips(this);
}

void start::upgradeCommand()
{
    // Without a selection the upload goes where the values already point.
    targetSelectedDevice();
    // An upload to an address that another device answered from too, or to the 0.0.0.0
    // of an unconfigured device (the host itself), could reach the wrong receiver: for
    // any such device among those chosen nothing is sent, and the box says why and what
    // to do.
    if (m_search) {
        const QList<TargetAddress::Subnet> subnets = TargetAddress::attachedSubnets(m_values);
        QStringList problems;
        for (const SelectedDevice &chosen : std::as_const(m_values.Selection)) {
            const DeviceTarget &device = chosen.target;
            if (const auto problem =
                    TargetAddress::uploadProblem(device, m_search->macsAnsweringFrom(device.ip), subnets);
                problem && !problems.contains(*problem))
                problems.append(*problem);
        }
        if (!problems.isEmpty()) {
            m_platform.prompts.showMessage(this, titledMessage(problems.join(QStringLiteral("\n\n")),
                                                               MessageBoxRequest::Icon::Exclamation));
            return;
        }
    }
    CloseSearchEndpoints();
    m_dialogs.showDownload(this);
}

void start::diagnosticCommand()
{
    const DeviceEntry *device = targetSelectedDevice();
    if (!device)
        return;
    m_diagnosticEssId = device->texts.essId;
    m_dialogs.layOutDiagnosticRequest(m_diagnosticEssId);
    m_dialogs.showDiagnostic(this);
}

void start::returnToNormalCommand()
{
    targetSelectedDevice();
    m_dialogs.returnToNormal();
}

bool start::confirmExit()
{
    MessageBoxRequest request;
    request.text = QStringLiteral(" Exit  ") + programTitle() + QStringLiteral("?");
    request.caption = QStringLiteral("Exit");
    request.icon = MessageBoxRequest::Icon::Information;
    request.buttons = MessageBoxRequest::Buttons::OkCancel;
    request.defaultButton = MessageBoxRequest::Answer::Cancel;
    return m_platform.prompts.showMessage(this, request) == MessageBoxRequest::Answer::Ok;
}

void start::endNow()
{
    m_ending = true;
    CloseSearchEndpoints();
    m_platform.endProgram();
}

void start::closeEvent(QCloseEvent *event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    if (!confirmExit()) {
        event->ignore();
        return;
    }
    event->accept();
    endNow();
}

void start::commitData(SessionEnd &session)
{
    if (m_ending)
        return;
    // The same question as any other closing, where the session manager lets us ask;
    // where it does not, the session ends and so does the program, unasked.
    if (session.allowsInteraction()) {
        if (!confirmExit()) {
            session.cancel();
            return;
        }
        session.release();
    }
    endNow();
}
