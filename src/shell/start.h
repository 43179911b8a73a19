#pragma once

#include <QMainWindow>

#include <array>
#include <memory>

class AdapterEnumeration;
class DeviceSearch;
class DialogOpener;
class QAction;
class SessionEnd;
class QLabel;
class QFontMetrics;
class QKeyEvent;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class UdpEndpointArray;
struct DeviceEntry;
struct Platform;
struct ProgramValues;

// Column widths in twips for a window of the given outer width in twips: w, w, w,
// w - 100, w - 100, w + 200 with w = width / 6 - 20 rounded half to even.
std::array<int, 6> columnWidthsForWindowWidth(double windowWidthTwips);

// The "Mac Address" column is never narrower than its 17-character text in the
// list's font, whatever the width formula gives.
int minimumMacColumnWidth(const QFontMetrics &metrics);

// The main window: device list, toolbar, menus, and the device commands. It owns the
// search and its endpoints; the dialogs get the program values and the platform.
class start : public QMainWindow
{
    Q_OBJECT
public:
    struct Timing
    {
        double startUpDelaySeconds = 0.5;
        double searchStepSeconds = 0.2;
    };

    // Data of a list entry's first column: the local address of the endpoint the
    // device answered on, the key of its state icon ("Normal", "Download"), the
    // device's MAC as bytes and the interface of the adapter it answered on.
    static constexpr int AdapterIpRole = Qt::UserRole + 1;
    static constexpr int StateIconRole = Qt::UserRole + 2;
    static constexpr int DeviceMacRole = Qt::UserRole + 3;
    static constexpr int InterfaceIndexRole = Qt::UserRole + 4;
    // The interface name of that adapter ("eth0"), as the entry was listed.
    static constexpr int AdapterNameRole = Qt::UserRole + 10;

    start(ProgramValues &values, Platform &platform, DialogOpener &dialogs, Timing timing);
    start(ProgramValues &values, Platform &platform, DialogOpener &dialogs);
    ~start() override;

    // Shows the window, waits a moment for it to paint and runs the first search.
    void startUp();
    void SearchDevices();
    void CloseSearchEndpoints();
    // The desktop session is ending (log-off, shutdown).
    void commitData(SessionEnd &session);

    QTreeWidget *deviceList() const { return m_list; }
    DeviceSearch &search() const { return *m_search; }
    QMenu *popupMenu() const { return m_mpop; }
    QMenu *popupAllMenu() const { return m_mall; }
    QLabel *deviceCountLabel() const { return m_countLabel; }
    QLabel *searchedAdaptersLabel() const { return m_adaptersLabel; }
    QString diagnosticEssId() const { return m_diagnosticEssId; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    void buildMenus();
    void buildToolbar();
    void layoutList();
    void addDevice(const DeviceEntry &entry);
    void selectByMouse(const QPoint &pos, Qt::MouseButton button);
    void showPopup(const QPoint &globalPos);
    void showPopupAtSelection();
    bool listKeyPress(QKeyEvent *event);
    void sortByColumnClicked(int column);
    void copySelected();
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
    QTreeWidgetItem *selectedEntry() const;
    QTreeWidgetItem *targetSelectedEntry();
    void toggleToolbar();
    void adminCheck();
    void noteSelection(QTreeWidgetItem *entry);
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
    QTreeWidget *m_list = nullptr;
    QMenu *m_mpop = nullptr;
    QMenu *m_mall = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_adaptersLabel = nullptr;
    QString m_diagnosticEssId;
    bool m_ending = false;
};
