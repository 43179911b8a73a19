/*
 * Runs the main window: it builds the list, toolbar, menus and status bar and connects them to the
 * commands. A search starts in SearchDevices() and goes through WindowSearch, whose devicesListed
 * signal brings the answers back to listDevices(). What happens in the window is reported to
 * CommandRules as events, and showCommandStates() writes the resulting enabled states to buttons
 * and menu items. Once m_ending is set, closing the window or ending the session asks no further
 * question.
 */
#include "shell/start.h"

#include "hostnet/hosthelpers.h"
#include "management/devicelisttexts.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/userprompts.h"
#include "shell/devicecommands.h"
#include "shell/devicelist.h"
#include "shell/dialogopener.h"
#include "shell/imagelists.h"
#include "shell/listsaveas.h"
#include "shell/paintthrottle.h"
#include "shell/pending.h"
#include "shell/sessionend.h"
#include "shell/windowsearch.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>

#include <utility>

namespace {

// Twips of the toolbar: 1.5 x the button height of 375.
constexpr double ToolbarListTop = 1.5 * 375;

} // namespace

start::start(ProgramValues &values, Platform &platform, DialogOpener &dialogs)
    : start(values, platform, dialogs, Timing{})
{
}

// The order of the steps matters: buildToolbar() needs the central widget and m_line,
// DeviceCommands is given the list and the search, and buttons and menus must exist before any
// command state is shown. Widgets belong to their Qt parents, m_commands to its unique_ptr.
start::start(ProgramValues &values, Platform &platform, DialogOpener &dialogs, Timing timing)
    : m_values(values), m_platform(platform), m_dialogs(dialogs), m_timing(timing)
{
    setObjectName(QStringLiteral("start"));
    m_search = new WindowSearch(values, platform.endpoints, platform.network, platform.clock, this);
    connect(m_search, &WindowSearch::devicesListed, this, &start::listDevices);
    m_paintThrottle = new PaintThrottle(this, platform.clock);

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
    // The lambda reads m_commands when it runs, so it can be connected before DeviceCommands is
    // made.
    connect(m_list, &DeviceList::openRequested, this, [this] { m_commands->openWebPage(); });
    connect(m_list, &DeviceList::deleteRequested, this, &start::deleteSelected);
    m_list->move(0, twipsToPixelsY(600));
    m_commands =
        std::make_unique<DeviceCommands>(*this, values, platform, dialogs, *m_list, m_search->search());
    m_menus = MainMenus::build(*this);
    connectMenus();
    // A changed selection is no event of the rules; only the one-device commands are shown anew.
    // Connected after the menus are built, because showCommandStates() dereferences their actions.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        showCommandStates(
            {std::begin(CommandRules::OneDeviceCommands), std::end(CommandRules::OneDeviceCommands)});
    });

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

    // F5 takes the button's way through commandSearch(), and does nothing while the button is
    // disabled.
    auto *searchKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(searchKey, &QShortcut::activated, this, [this] {
        if (m_command4->isEnabled())
            commandSearch();
    });
    resize(twipsToPixelsX(9480), twipsToPixelsY(6495));
    // Qt holds back the resize event of a window not yet shown, so the first layout is made by
    // hand.
    layoutList();

    applyCommandStates(CommandRules::Event::StartUp);
}

start::~start()
{
    // m_search is a child of the window and is still alive here; Qt deletes children only after
    // this body has run.
    CloseSearchEndpoints();
}

DeviceSearch &start::search() const
{
    return m_search->search();
}

QString start::diagnosticEssId() const
{
    return m_commands->diagnosticEssId();
}

void start::applyCommandStates(CommandRules::Event event)
{
    showCommandStates(m_rules.apply(event));
}

void start::showCommandStates(const std::vector<CommandRules::Command> &commands)
{
    using C = CommandRules::Command;
    // The rules get the current selection count before they are asked about any command, so no
    // answer rests on an older count.
    m_rules.setSelectedCount(m_list->selectedCount());
    for (const C command : commands) {
        const bool enabled = m_rules.enabled(command);
        if (command == C::DeleteButton)
            m_command3->setEnabled(enabled);
        else if (command == C::SearchButton)
            m_command4->setEnabled(enabled);
        else
            m_menus.ruled(command)->setEnabled(enabled);
    }
}

void start::buildToolbar()
{
    auto makeButton = [this](const char *name, const QString &tip, const QString &image, double left) {
        auto *button = new QToolButton(centralWidget());
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        // Keeps the picture's key on the button, so that followPalette() can draw the icon again
        // in new colours.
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
    // Guards against a palette change that comes before the toolbar is built. m_line is made
    // earlier than the buttons, so the one check covers it too.
    if (event->type() == QEvent::PaletteChange && m_command3)
        followPalette();
}

void start::connectMenus()
{
    const MainMenus &m = m_menus;
    connect(m.selectAll, &QAction::triggered, m_list, &QTreeWidget::selectAll);
    connect(m.mOpen, &QAction::triggered, this, [this] {
        // Shows the file-open dialog; the choice has no use yet.
        m_platform.prompts.getOpenFileName(this, QString());
    });
    connect(m.saveas, &QAction::triggered, this,
            [this] { ListSaveAs(*this, m_platform.prompts).run(*m_list); });
    connect(m.connect, &QAction::triggered, this, [this] { m_commands->openWebPage(); });
    connect(m.mexit, &QAction::triggered, this, &QWidget::close);
    connect(m.deleteItem, &QAction::triggered, this, &start::deleteSelected);
    connect(m.mdelete, &QAction::triggered, this, &start::deleteSelected);
    connect(m.mcopy, &QAction::triggered, m_list, &DeviceList::copySelected);
    connect(m.all, &QAction::triggered, this, &start::deleteAll);
    connect(m.mdelall, &QAction::triggered, this, &start::deleteAll);
    // Goes straight to SearchDevices(), without the two button events that commandSearch() puts
    // around it.
    connect(m.search, &QAction::triggered, this, &start::SearchDevices);
    connect(m.toolbar, &QAction::triggered, this, &start::toggleToolbar);
    connect(m.admin, &QMenu::aboutToShow, this, &start::adminCheck);
    for (QAction *setIp : {m.setip, m.msetip})
        connect(setIp, &QAction::triggered, this, [this] { m_commands->setIp(); });
    for (QAction *upgrade : {m.mload, m.mDownload})
        connect(upgrade, &QAction::triggered, this, [this] { m_commands->upgrade(); });
    for (QAction *diagnostic : {m.mDiagnois, m.mDiag})
        connect(diagnostic, &QAction::triggered, this, [this] { m_commands->diagnostic(); });
    for (QAction *returnToNormal : {m.mReturnToNormal, m.mreturn})
        connect(returnToNormal, &QAction::triggered, this, [this] { m_commands->returnToNormal(); });
    connect(m.about, &QAction::triggered, this, [this] { m_dialogs.showAbout(this); });
}

// Shows the window before the delay and the first search, so both happen in view. It returns only
// when that search has been sent or has failed, and main() enters the event loop after that.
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
    // The list's own y tells whether the toolbar is shown: toggleToolbar() sets it to 0 when
    // hiding the buttons, and keeping it here preserves that through later resizes. A surface 30
    // high with top at 40 gives the list height 0, not -10.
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
    const bool shown = m_menus.toolbar->isChecked();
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
    // Runs on aboutToShow, so the items are right before the menu appears. With an entry selected,
    // the states stay as they were.
    if (!m_list->selectedEntry())
        applyCommandStates(CommandRules::Event::AdminOpenedWithoutSelection);
}

void start::commandSearch()
{
    // SearchDevices() blocks through the progress dialog, so SearchButtonDone follows the sending
    // of the request, not the arrival of the answers.
    applyCommandStates(CommandRules::Event::SearchButtonPressed);
    SearchDevices();
    applyCommandStates(CommandRules::Event::SearchButtonDone);
}

// Clears the list, then has begin() enumerate the adapters before any progress is shown. The
// endpoints are bound only after the wait, right before sending. Cancelling the dialog merely
// brings that moment forward; the search is sent all the same.
void start::SearchDevices()
{
    m_list->removeAll();
    applyCommandStates(CommandRules::Event::ListCleared);
    showDeviceCount();
    if (const AdapterEnumerationResult enumerated = m_search->begin(); !enumerated) {
        // No caption of its own (the application's), no icon; then the program ends.
        MessageBoxRequest request;
        request.text = enumerated.text();
        request.icon = MessageBoxRequest::Icon::None;
        m_platform.prompts.showMessage(this, request);
        // Set before the program is ended, so that a close event from here on passes without the
        // exit question. An empty endProgramFailed falls back on endProgram; the return below
        // serves a platform whose functions come back, unlike those of main(), which call _exit.
        m_ending = true;
        if (m_platform.endProgramFailed)
            m_platform.endProgramFailed();
        else
            m_platform.endProgram();
        return;
    }
    applyCommandStates(CommandRules::Event::SearchStarted);
    pending progress(this, m_timing.searchStepSeconds, m_platform.clock);
    progress.run();
    m_search->search().BindSearchEndpoints();
    showSearchedAdapters();
    // Silent failures would leave an empty list that looks like a network without
    // devices; the next search binds again.
    if (m_search->search().SendDiscoveryRequests() == 0) {
        MessageBoxRequest request = titledMessage(searchNotSentText(), MessageBoxRequest::Icon::Exclamation);
        m_platform.prompts.showMessage(this, request);
    }
}

void start::CloseSearchEndpoints()
{
    if (m_search)
        m_search->search().CloseSearchEndpoints();
}

void start::listDevices(const QList<DeviceEntry> &devices)
{
    m_list->addDevices(devices);
    applyCommandStates(CommandRules::Event::DeviceListed);
    showDeviceCount();
    // May come last: Qt posts the repaint request, which is handled only after this slot has
    // returned, so the throttle knows of the listing in time.
    m_paintThrottle->listed();
}

QList<DeviceEntry> start::selectedDevices() const
{
    return m_list->selectedDevices();
}

void start::entryPressed(QTreeWidgetItem *entry, Qt::MouseButton button)
{
    const DeviceEntry *device = DeviceList::deviceFromItem(entry);
    if (device && button == Qt::LeftButton) {
        m_commands->noteSelection(*device);
        applyCommandStates(CommandRules::Event::LeftPressOnEntry);
    }
}

void start::showPopup(const QPoint &globalPos, bool fromKeyboard)
{
    const DeviceEntry *device = DeviceList::deviceFromItem(m_list->selectedEntry());
    QMenu *menu = device ? m_menus.mpop : m_menus.mall;
    if (device) {
        m_commands->noteSelection(*device);
        // The states must be set before the menu opens, because popUp() looks for the first
        // enabled item when a key opened it.
        applyCommandStates(CommandRules::Event::RightReleaseOnEntry);
    } else {
        applyCommandStates(CommandRules::Event::RightReleaseOnNothing);
    }
    MainMenus::popUp(*menu, globalPos, fromKeyboard);
}

void start::showDeviceCount()
{
    m_countLabel->setText(DeviceListTexts::count(m_list->count()));
}

void start::showSearchedAdapters()
{
    m_adaptersLabel->setText(m_search->searchedAdaptersText());
}

void start::deleteSelected()
{
    m_list->removeSelected();
    // Deleting one of three entries leaves two and raises no event; only an empty list does.
    if (m_list->count() == 0)
        applyCommandStates(CommandRules::Event::ListEmptied);
    showDeviceCount();
}

void start::deleteAll()
{
    m_list->removeAll();
    applyCommandStates(CommandRules::Event::ListEmptied);
    showDeviceCount();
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
    // The flag goes first, so that a close or session request during the ending asks nothing. The
    // endpoints are closed here because main()'s endProgram calls _exit, which runs no
    // destructors. If endProgram does return, ~start() calls CloseSearchEndpoints() once more.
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
    // Accepted before endNow(), which may not return.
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
        // The session manager must hear that asking is over before endNow(), since nothing after
        // that call is sure to run.
        session.release();
    }
    endNow();
}
