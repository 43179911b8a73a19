#pragma once

#include <QByteArray>
#include <QString>

// One JSON object on one line, members in the order added. Strings are escaped so that
// the text holds no control character at all: C0 controls, DEL and the C1 controls are
// written as \uXXXX (or \n, \t ...), and so are lone surrogates, so that what a device
// sends can neither break a line of JSON lines nor steer the terminal that shows it.
class JsonWriter
{
public:
    JsonWriter &add(const QString &key, const QString &value);
    JsonWriter &add(const QString &key, int value);
    JsonWriter &add(const QString &key, bool value);
    // A value that is JSON text already (a nested object or array).
    JsonWriter &addJson(const QString &key, const QByteArray &json);
    // `{...}` without a line end.
    QByteArray object() const;

    // A JSON string literal, quotes included, in UTF-8.
    static QByteArray string(const QString &text);

private:
    void key(const QString &name);

    QByteArray m_members;
};
