#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

// The saved settings of a control within its host window: keys with values, kept in
// the order they were written. A host fills one with a control's design values and
// hands it to the control's ReadProperties; WriteProperties fills one back.
class PropertyBag
{
public:
    virtual ~PropertyBag() = default;

    // The stored value, or `defaultValue` when the key is not stored.
    virtual QVariant readProperty(const QString &key, const QVariant &defaultValue) const;
    // Stores the value unless it equals `defaultValue`, in which case the key is left out.
    void writeProperty(const QString &key, const QVariant &value, const QVariant &defaultValue);
    // Stores unconditionally (design values).
    void setProperty(const QString &key, const QVariant &value);

    bool contains(const QString &key) const;
    QStringList keys() const;

private:
    QList<std::pair<QString, QVariant>> m_entries;
};
