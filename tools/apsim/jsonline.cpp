/*
 * Builds a JSON object by appending to one byte array: each add writes a brace or comma, the name
 * and the value, and line() closes a copy. An empty m_text is the sign that no key has been
 * written yet. Values leave quote() as plain ASCII with control characters escaped, so none can
 * break the line.
 */
#include "jsonline.h"

QByteArray JsonLine::quote(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    static const char digits[] = "0123456789abcdef";
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'"' || c == u'\\') {
            out.append('\\');
            out.append(static_cast<char>(c));
        } else if (c == u'\n') {
            out.append("\\n");
        } else if (c == u'\r') {
            out.append("\\r");
        } else if (c == u'\t') {
            out.append("\\t");
        } else if (c < 0x20 || c >= 0x7F) {
            // Works on UTF-16 units, so a character above U+FFFF becomes two escapes, the
            // surrogate pair JSON expects.
            out.append("\\u");
            out.append(digits[(c >> 12) & 0xF]);
            out.append(digits[(c >> 8) & 0xF]);
            out.append(digits[(c >> 4) & 0xF]);
            out.append(digits[c & 0xF]);
        } else {
            out.append(static_cast<char>(c));
        }
    }
    out.append('"');
    return out;
}

void JsonLine::key(const char *name)
{
    m_text.append(m_text.isEmpty() ? "{\"" : ",\"");
    // Written unescaped, so names must not contain quotes, backslashes or control characters.
    m_text.append(name);
    m_text.append("\":");
}

JsonLine &JsonLine::add(const char *name, const QString &value)
{
    key(name);
    m_text.append(quote(value));
    return *this;
}

JsonLine &JsonLine::add(const char *name, const QByteArray &latin1Value)
{
    return add(name, QString::fromLatin1(latin1Value));
}

JsonLine &JsonLine::add(const char *name, qint64 value)
{
    key(name);
    m_text.append(QByteArray::number(value));
    return *this;
}

JsonLine &JsonLine::add(const char *name, bool value)
{
    key(name);
    m_text.append(value ? "true" : "false");
    return *this;
}

JsonLine &JsonLine::addMilliseconds(const char *name, qint64 nanoseconds)
{
    key(name);
    // Fixed three decimals without going through floating point.
    const qint64 micro = nanoseconds / 1000;
    // 1005000 ns is 1005 microseconds: 1, then 5 padded to 005, giving 1.005. Without the padding
    // it would read 1.5.
    m_text.append(QByteArray::number(micro / 1000));
    m_text.append('.');
    m_text.append(QByteArray::number(micro % 1000).rightJustified(3, '0'));
    return *this;
}

QByteArray JsonLine::line() const
{
    QByteArray out = m_text.isEmpty() ? QByteArrayLiteral("{") : m_text;
    out.append("}\n");
    return out;
}
