#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Builds one compact JSON object on one line, keys in the order added. The log writes
// thousands of these in a burst, so it appends text directly instead of building a
// document.
class JsonLine
{
public:
    JsonLine &add(const char *key, const QString &value);
    JsonLine &add(const char *key, const QByteArray &latin1Value);
    JsonLine &add(const char *key, qint64 value);
    JsonLine &add(const char *key, int value) { return add(key, static_cast<qint64>(value)); }
    JsonLine &add(const char *key, bool value);
    JsonLine &addMilliseconds(const char *key, qint64 nanoseconds);

    // The object and a final newline.
    QByteArray line() const;

    // A JSON string literal for `text`, quotes included.
    static QByteArray quote(const QString &text);

private:
    void key(const char *name);

    QByteArray m_text;
};
