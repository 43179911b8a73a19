/*
 * Collects members as finished JSON text in one buffer, to which object() only adds the braces, so
 * it can be called repeatedly and between additions. Each addition starts with key(), which writes
 * the separator and the escaped name. addJson() inserts its bytes as given, so the caller must
 * pass valid JSON. A key added twice appears twice.
 */
#include "management/jsonwriter.h"

namespace {

void appendEscape(QByteArray &out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    // Takes four bits at a time from the top: 0x9b yields the digits 0, 0, 9 and b.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xf];
}

} // namespace

QByteArray JsonWriter::string(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        // Each continue moves on to the next character; without it, a line break would be written
        // again by the control test below.
        switch (u) {
        case u'"':
            out += "\\\"";
            continue;
        case u'\\':
            out += "\\\\";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        case u'\b':
            out += "\\b";
            continue;
        case u'\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
            appendEscape(out, u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // Both halves are encoded together, since neither has a UTF-8 form alone; the extra
            // step then passes over the low half.
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(u)) {
            // A half without its partner keeps its value as an escape, where toUtf8() would
            // replace it.
            appendEscape(out, u);
        } else {
            out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
    out += '"';
    return out;
}

void JsonWriter::key(const QString &name)
{
    if (!m_members.isEmpty())
        m_members += ", ";
    m_members += string(name);
    m_members += ": ";
}

JsonWriter &JsonWriter::add(const QString &key, const QString &value)
{
    // The parameter hides the method of the same name, hence the explicit this.
    this->key(key);
    m_members += string(value);
    return *this;
}

JsonWriter &JsonWriter::add(const QString &key, int value)
{
    this->key(key);
    m_members += QByteArray::number(value);
    return *this;
}

JsonWriter &JsonWriter::add(const QString &key, bool value)
{
    this->key(key);
    m_members += value ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::addJson(const QString &key, const QByteArray &json)
{
    this->key(key);
    m_members += json;
    return *this;
}

QByteArray JsonWriter::object() const
{
    return '{' + m_members + '}';
}
