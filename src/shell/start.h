#pragma once

#include "management/devicesearch.h"

#include <QList>
#include <QMainWindow>

#include <memory>

class AdapterEnumeration;
class DeviceSearch;
class DialogOpener;
class QAction;
class SessionEnd;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidgetItem;
class DeviceList;
class UdpEndpointArray;
struct Platform;
struct ProgramValues;

// The main window: toolbar, menus, status bar and the device commands with their
// enable rules, around the device list (`DeviceList`). It owns the search and its
// endpoints; the dialogs get the program values and the platform.
class start : public QMainWindow
{
    Q_OBJECT
public:
    struct Timing
    {
        double startUpDelaySeconds = 0.5;
        double searchStepSeconds = 0.2;
    };

    start(ProgramValues &values, Platform &platform, DialogOpener &dialogs, Timing timing);
    start(ProgramValues &values, Platform &platform, DialogOpener &dialogs);
    ~start() override;

    // Shows the window, waits a moment for it to paint and runs the first search.
    void startUp();
    void SearchDevices();
    void CloseSearchEndpoints();
    // The desktop session is ending (log-off, shutdown).
    void commitData(SessionEnd &session);

    DeviceList *deviceList() const { return m_list; }
    // The devices of the selected entries, in the order shown.
    QList<DeviceEntry> selectedDevices() const;
    DeviceSearch &search() const { return *m_search; }
    QMenu *popupMenu() const { return m_mpop; }
    QMenu *popupAllMenu() const { return m_mall; }
    QLabel *deviceCountLabel() const { return m_countLabel; }
    QLabel *searchedAdaptersLabel() const { return m_adaptersLabel; }
    QString diagnosticEssId() const { return m_diagnosticEssId; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The events that change which commands can be given (the window's enable rules).
    enum class CommandEvent
    {
        StartUp,
        ListCleared,   // a search empties the list
        SearchStarted, // the adapters are enumerated
        SearchButtonPressed,
        SearchButtonDone,
        DeviceListed,
        AdminOpenedWithoutSelection,
        LeftPressOnEntry,
        RightReleaseOnEntry,
        RightReleaseOnNothing,
        ListEmptied // the last entry or all entries deleted
    };
    void applyCommandStates(CommandEvent event);
    // Enables or disables a command as the rules of the command states say; Set IP
    // stays disabled while several devices are selected.
    void setCommandEnabled(QAction *action, bool enabled);
    bool reachesOneDevice(const QAction *action) const;
    void selectionChanged();
    void buildMenus();
    void buildToolbar();
    // Toolbar pictures and the separator in the colours of the current palette.
    void followPalette();
    void layoutList();
    void addDevice(const DeviceEntry &entry);
    void burstHandled();
    void entryPressed(QTreeWidgetItem *entry, Qt::MouseButton button);
    void showPopup(const QPoint &globalPos, bool fromKeyboard);
    void saveList();
    void showDeviceCount();
    void showSearchedAdapters();
    void openWebPage();
    void deleteSelected();
    void deleteAll();
    void setIpCommand();
    void upgradeCommand();
    void diagnosticCommand();
    void returnToNormalCommand();
    bool confirmExit();
    void endNow();
    const DeviceEntry *targetSelectedDevice();
    void toggleToolbar();
    void adminCheck();
    void noteSelection(const DeviceEntry &device);
    void commandSearch();

    ProgramValues &m_values;
    Platform &m_platform;
    DialogOpener &m_dialogs;
    Timing m_timing;
    std::unique_ptr<AdapterEnumeration> m_enumeration;
    UdpEndpointArray *m_endpoints = nullptr;
    DeviceSearch *m_search = nullptr;
    QWidget *m_line = nullptr;
    QAction *m_mOpen = nullptr;
    QAction *m_save = nullptr;
    QAction *m_saveas = nullptr;
    QAction *m_connect = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_all = nullptr;
    QAction *m_toolbar = nullptr;
    QAction *m_setip = nullptr;
    QAction *m_mDiagnois = nullptr;
    QAction *m_mload = nullptr;
    QAction *m_helptopic = nullptr;
    QAction *m_msetip = nullptr;
    QAction *m_mDownload = nullptr;
    QAction *m_mreturn = nullptr;
    QAction *m_mDiag = nullptr;
    QToolButton *m_command3 = nullptr;
    QToolButton *m_command4 = nullptr;
    DeviceList *m_list = nullptr;
    QMenu *m_mpop = nullptr;
    QMenu *m_mall = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_adaptersLabel = nullptr;
    QString m_diagnosticEssId;
    bool m_ending = false;
    // Devices of the burst of replies being handled, listed when it ends.
    QList<DeviceEntry> m_burst;
    QTimer *m_burstEnd = nullptr;
};
