#include "devicewatch.h"

#include <utility>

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

QString key(const QString &mac, const QString &ip)
{
    return mac + QLatin1Char(' ') + ip;
}

} // namespace

QList<DeviceWatch::Event> DeviceWatch::update(const DeviceRecords &listed, double now)
{
    QHash<QString, QStringList> addresses; // of each MAC in this search
    for (const DeviceRecord &record : listed)
        if (!addresses[record.mac].contains(record.ip))
            addresses[record.mac].append(record.ip);
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it)
        if (it.value().size() > 1 && !m_noticedMacs.contains(it.key())) {
            m_noticedMacs.append(it.key());
            m_notices.append(QStringLiteral("the MAC address %1 answered from %2 addresses (%3): two devices "
                                            "share it, each is watched by its address")
                                 .arg(it.key())
                                 .arg(it.value().size())
                                 .arg(it.value().join(QStringLiteral(", "))));
        }

    QList<Event> events;
    for (const DeviceRecord &record : listed) {
        const QString k = key(record.mac, record.ip);
        auto known = m_known.find(k);
        if (known == m_known.end()) {
            // A device with a new address: its MAC is known under an address that this
            // search did not hear it from.
            const QStringList heardFrom = addresses.value(record.mac);
            for (const QString &old : std::as_const(m_order)) {
                const Seen &seen = m_known[old];
                if (seen.record.mac == record.mac && !heardFrom.contains(seen.record.ip)) {
                    const Seen moved = seen;
                    m_known.remove(old);
                    m_order.replace(m_order.indexOf(old), k);
                    known = m_known.insert(k, moved);
                    break;
                }
            }
        }
        if (known == m_known.end()) {
            m_known.insert(k, Seen{record, now});
            m_order.append(k);
            events.append({QLatin1Char('+'), record, {}});
            continue;
        }
        if (const QStringList changed = differences(known->record, record); !changed.isEmpty())
            events.append({QLatin1Char('='), record, changed});
        // The adapter may change too (a device moved to another cable); it is no event.
        known->record = record;
        known->lastSeen = now;
    }
    for (qsizetype i = 0; i < m_order.size();) {
        const auto known = m_known.constFind(m_order[i]);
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

QStringList DeviceWatch::takeNotices()
{
    return std::exchange(m_notices, {});
}
