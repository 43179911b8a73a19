/*
 * Compares each search's devices with a table keyed by MAC and returns the differences as events.
 * The hash and the order list hold the same MACs: both gain one on "+" and lose it on "-".
 */
#include "devicewatch.h"

namespace {

QStringList differences(const DeviceRecord &before, const DeviceRecord &now)
{
    QStringList keys;
    if (before.name != now.name)
        keys.append(QStringLiteral("name"));
    if (before.ip != now.ip)
        keys.append(QStringLiteral("ip"));
    if (before.essId != now.essId)
        keys.append(QStringLiteral("essId"));
    if (before.channel != now.channel)
        keys.append(QStringLiteral("channel"));
    if (before.wep != now.wep)
        keys.append(QStringLiteral("wep"));
    return keys;
}

} // namespace

QList<DeviceWatch::Event> DeviceWatch::update(const DeviceRecords &listed, double now)
{
    QList<Event> events;
    for (const DeviceRecord &record : listed) {
        auto known = m_known.find(record.mac);
        if (known == m_known.end()) {
            m_known.insert(record.mac, Seen{record, now});
            m_order.append(record.mac);
            events.append({QLatin1Char('+'), record, {}});
            continue;
        }
        // Compared before the stored record is overwritten, or no change would ever show.
        if (const QStringList changed = differences(known->record, record); !changed.isEmpty())
            events.append({QLatin1Char('='), record, changed});
        // The adapter may change too (a device moved to another cable); it is no event.
        known->record = record;
        known->lastSeen = now;
    }
    // The index advances only past a kept MAC, because removeAt() moves the next one into the same
    // place.
    for (qsizetype i = 0; i < m_order.size();) {
        const auto known = m_known.constFind(m_order[i]);
        // With a forget time of 45, a device last seen at 10 is gone at 55 exactly. The event
        // copies the record before erase() destroys it.
        if (now - known->lastSeen >= m_forget) {
            events.append({QLatin1Char('-'), known->record, {}});
            m_known.erase(known);
            m_order.removeAt(i);
        } else {
            ++i;
        }
    }
    return events;
}
