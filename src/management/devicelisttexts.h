#pragma once

#include <QString>
#include <QStringList>

// Texts that the main window shows beside its list: the count and the searched
// adapters in the status bar, and each entry's tool tip.
namespace DeviceListTexts {

// "1 device", otherwise "N devices".
QString count(int devices);

// An adapter as "eth0 (10.77.0.1)"; only the address when its name is unknown.
QString adapter(const QString &name, const QString &ip);

// "Searched: eth0 (10.77.0.1), eth1 (10.78.0.1)", from adapter() texts.
QString searchedAdapters(const QStringList &adapters);

// "Answered through eth0 (10.77.0.1)".
QString entryToolTip(const QString &adapterName, const QString &adapterIp);

} // namespace DeviceListTexts
