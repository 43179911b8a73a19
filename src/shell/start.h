#pragma once

#include "management/devicesearch.h"
#include "shell/commandrules.h"
#include "shell/mainmenus.h"

#include <QList>
#include <QMainWindow>

#include <memory>
#include <vector>

class DeviceCommands;
class DeviceList;
class DialogOpener;
class PaintThrottle;
class QLabel;
class QMenu;
class QToolButton;
class QTreeWidgetItem;
class SessionEnd;
class WindowSearch;
struct Platform;
struct ProgramValues;

// The main window: toolbar, menus, status bar and the device commands with their
// enable rules (`CommandRules`), around the device list (`DeviceList`). It owns the
// search (`WindowSearch`) and runs it; the commands themselves (`DeviceCommands`,
// `ListSaveAs`) get the program values and the platform.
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
    DeviceSearch &search() const;
    QMenu *popupMenu() const { return m_menus.mpop; }
    QMenu *popupAllMenu() const { return m_menus.mall; }
    QLabel *deviceCountLabel() const { return m_countLabel; }
    QLabel *searchedAdaptersLabel() const { return m_adaptersLabel; }
    QString diagnosticEssId() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyCommandStates(CommandRules::Event event);
    // The rules' states of these commands on their actions and buttons, for the
    // selection of now.
    void showCommandStates(const std::vector<CommandRules::Command> &commands);
    void connectMenus();
    void buildToolbar();
    // Toolbar pictures and the separator in the colours of the current palette.
    void followPalette();
    void layoutList();
    void listDevices(const QList<DeviceEntry> &devices);
    void entryPressed(QTreeWidgetItem *entry, Qt::MouseButton button);
    void showPopup(const QPoint &globalPos, bool fromKeyboard);
    void showDeviceCount();
    void showSearchedAdapters();
    void deleteSelected();
    void deleteAll();
    bool confirmExit();
    void endNow();
    void toggleToolbar();
    void adminCheck();
    void commandSearch();

    ProgramValues &m_values;
    Platform &m_platform;
    DialogOpener &m_dialogs;
    Timing m_timing;
    WindowSearch *m_search = nullptr;
    std::unique_ptr<DeviceCommands> m_commands;
    MainMenus m_menus;
    CommandRules m_rules;
    QWidget *m_line = nullptr;
    QToolButton *m_command3 = nullptr;
    QToolButton *m_command4 = nullptr;
    DeviceList *m_list = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_adaptersLabel = nullptr;
    bool m_ending = false;
    PaintThrottle *m_paintThrottle = nullptr;
};
