#pragma once

#include "management/devicetarget.h"

#include <QList>
#include <QString>

// The entries a command was given for, in the order the list shows them: each one's
// device value and the name it gave. The dialogs name their device from it, and a
// command on several devices reaches each through its own value.
struct SelectedDevice
{
    DeviceTarget target;
    QString name;
};
using SelectedDevices = QList<SelectedDevice>;

// The line a dialog shows under its controls: "For AP-01, 00-0A-FF-3C-41-9B,
// 10.0.0.20" for one device, "For 3 devices" for several, empty for none. A name the
// device left empty is left out.
QString selectionLine(const SelectedDevices &devices);
