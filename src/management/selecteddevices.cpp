#include "management/selecteddevices.h"

#include <QStringList>

QString selectionLine(const SelectedDevices &devices)
{
    if (devices.isEmpty())
        return QString();
    if (devices.size() > 1)
        return QStringLiteral("For %1 devices").arg(devices.size());
    const SelectedDevice &device = devices.first();
    QStringList parts;
    // A device names itself: a line break or tab in its name stays on this one line.
    QString name = device.name.trimmed();
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    if (!name.isEmpty())
        parts.append(name);
    if (device.target.hasMac())
        parts.append(device.target.macText());
    if (!device.target.ip.isEmpty())
        parts.append(device.target.ip);
    return QStringLiteral("For ") + parts.join(QStringLiteral(", "));
}
