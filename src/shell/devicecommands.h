#pragma once

#include <QString>

class DeviceList;
class DeviceSearch;
class DialogOpener;
class QWidget;
struct DeviceEntry;
struct Platform;
struct ProgramValues;

// The device commands of the main window, once its rules allow them: each writes the
// selected entries into the program values, where the dialogs read their target, and
// then opens the browser or the command's dialog, or says in a box why not.
class DeviceCommands
{
public:
    DeviceCommands(QWidget &owner, ProgramValues &values, Platform &platform, DialogOpener &dialogs,
                   const DeviceList &list, DeviceSearch &search);

    // The entry the user pressed or opened a pop-up on: its address and adapter.
    void noteSelection(const DeviceEntry &device);

    void openWebPage();
    void setIp();
    void upgrade();
    void diagnostic();
    void returnToNormal();

    QString diagnosticEssId() const { return m_diagnosticEssId; }

private:
    const DeviceEntry *targetSelectedDevice();

    QWidget &m_owner;
    ProgramValues &m_values;
    Platform &m_platform;
    DialogOpener &m_dialogs;
    const DeviceList &m_list;
    DeviceSearch &m_search;
    QString m_diagnosticEssId;
};
