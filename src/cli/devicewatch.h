#pragma once

#include "management/devicerecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What discover --watch reports: the devices of each search compared with those seen
// before. A device is known by its MAC. It appears ("+") the first time a search lists
// it, changes ("=") when its name, ESS-ID, channel, WEP state or address differ from
// the last search that listed it, and is gone ("-") once no search has listed it for
// the forget time. Time is given by the caller, in seconds of a monotonic clock.
class DeviceWatch
{
public:
    struct Event
    {
        QChar kind; // '+', '-' or '='
        DeviceRecord record;
        // For '=': the JSON keys whose values changed.
        QStringList changed;
    };

    explicit DeviceWatch(double forgetSeconds) : m_forget(forgetSeconds) {}

    // One search's devices, listed at `now`; the events in the order of the list, the
    // devices gone last.
    QList<Event> update(const DeviceRecords &listed, double now);

private:
    struct Seen
    {
        DeviceRecord record;
        double lastSeen = 0;
    };

    double m_forget = 0;
    QHash<QString, Seen> m_known;
    // MACs in the order they appeared, so that "-" lines come in a stable order.
    QStringList m_order;
};
