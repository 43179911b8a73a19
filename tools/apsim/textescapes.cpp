/*
 * Scans the text once from left to right, copying plain characters as single bytes and translating
 * each backslash sequence, and gives up with a message at the first one it cannot translate.
 */
#include "textescapes.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QByteArray> decodeEscapes(const QString &text, QString *error)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Each character becomes the byte of its own code, not UTF-8: U+00E9 gives the single byte
        // E9.
        if (c.unicode() > 0xFF) {
            *error = QStringLiteral("the character %1 at position %2 is not a single-byte character")
                         .arg(QString(c))
                         .arg(i + 1);
            return std::nullopt;
        }
        if (c != QLatin1Char('\\')) {
            out.append(static_cast<char>(c.unicode()));
            continue;
        }
        if (i + 1 >= text.size()) {
            *error = QStringLiteral("the text ends in a lone backslash");
            return std::nullopt;
        }
        // Stepping onto the letter makes i the backslash's position counted from 1, as the
        // messages below report it: in a\q the backslash has index 1 and i is now 2.
        const QChar e = text.at(++i);
        switch (e.unicode()) {
        case u'r':
            out.append('\r');
            break;
        case u'n':
            out.append('\n');
            break;
        case u't':
            out.append('\t');
            break;
        case u'0':
            // Takes one digit only; there are no octal escapes, so \012 gives a NUL followed by
            // the characters 1 and 2.
            out.append('\0');
            break;
        case u'\\':
            out.append('\\');
            break;
        case u'x': {
            // A digit beyond the end counts as invalid, so \x4 at the end fails just like \x4g.
            const int high = i + 1 < text.size() ? hexDigit(text.at(i + 1)) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                *error = QStringLiteral("\\x at position %1 needs two hexadecimal digits").arg(i);
                return std::nullopt;
            }
            out.append(static_cast<char>(high * 16 + low));
            // Skips both digits; the loop's own increment then moves past the second one.
            i += 2;
            break;
        }
        default:
            *error = QStringLiteral("unknown escape \\%1 at position %2 (known: \\r \\n \\t \\0 \\\\ \\xHH)")
                         .arg(e)
                         .arg(i);
            return std::nullopt;
        }
    }
    return out;
}
