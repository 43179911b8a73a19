#pragma once

#include "management/devicerecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What discover --watch reports: the devices of each search compared with those seen
// before. A device is known by its MAC and address, as the search tells devices apart:
// two devices that share a MAC (a cloned or faulty one) are two. It appears ("+") the
// first time a search lists it, changes ("=") when its name, ESS-ID, channel or WEP
// state differ from the last search that listed it, or its address does (its MAC no
// longer answers from the old one), and is gone ("-") once no search has listed it for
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
    // For each MAC that one search heard from two or more addresses, once per run: the
    // words to say it; empty when there is nothing new.
    QStringList takeNotices();

private:
    struct Seen
    {
        DeviceRecord record;
        double lastSeen = 0;
    };

    double m_forget = 0;
    // By "MAC address".
    QHash<QString, Seen> m_known;
    // Keys in the order they appeared, so that "-" lines come in a stable order.
    QStringList m_order;
    QStringList m_noticedMacs;
    QStringList m_notices;
};
