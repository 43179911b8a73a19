/*
 * Keeps keyed settings in a list searched from the front. Additions go through setProperty(),
 * which looks for the key first, so each key occurs once.
 */
#include "propertybag.h"

#include <QStringList>

QVariant PropertyBag::readProperty(const QString &key, const QVariant &defaultValue) const
{
    for (const auto &entry : m_entries)
        if (entry.first == key)
            return entry.second;
    return defaultValue;
}

void PropertyBag::writeProperty(const QString &key, const QVariant &value, const QVariant &defaultValue)
{
    if (value == defaultValue)
        return;
    setProperty(key, value);
}

void PropertyBag::setProperty(const QString &key, const QVariant &value)
{
    // A key already stored keeps its place and only its value changes, so keys() gives the order
    // of first writing.
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

bool PropertyBag::contains(const QString &key) const
{
    for (const auto &entry : m_entries)
        if (entry.first == key)
            return true;
    return false;
}

QStringList PropertyBag::keys() const
{
    QStringList result;
    for (const auto &entry : m_entries)
        result.append(entry.first);
    return result;
}
