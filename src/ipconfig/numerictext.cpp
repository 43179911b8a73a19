/*
 * Reads the number at the start of a text, rounds it to 32 bits and builds the four field texts of
 * a dotted address. numericValue() gathers sign, digits and exponent itself and leaves the
 * conversion to from_chars. parseIpAddressText() sends each part through numericValue() and
 * roundHalfEven32() before limiting it to a byte. The rounding is the step that can fail, on an
 * infinite value or one outside 32 bits, and that failure ends the parse.
 */
#include "numerictext.h"

#include <QByteArray>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// QChar::isDigit() would also accept digits of other scripts, which the casts to char in
// numericValue() cannot carry.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

double numericValue(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    QByteArray integer;
    QByteArray fraction;
    while (i < n && isDigit(text[i]))
        integer.append(static_cast<char>(text[i++].unicode()));
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && isDigit(text[i]))
            fraction.append(static_cast<char>(text[i++].unicode()));
    }
    // Texts such as "abc", "-" or "." end here, so from_chars is given at least one digit.
    if (integer.isEmpty() && fraction.isEmpty())
        return 0.0;
    // An exponent counts only with at least one digit after its letter and sign.
    QByteArray exponent;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QByteArray candidate;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            candidate.append(static_cast<char>(text[j++].unicode()));
        const qsizetype firstDigit = j;
        while (j < n && isDigit(text[j]))
            candidate.append(static_cast<char>(text[j++].unicode()));
        if (j > firstDigit)
            exponent = candidate;
    }

    // The sign stays out because from_chars refuses a leading plus; it is applied at the end. ".5"
    // becomes "0.5" and "5" becomes "5.".
    QByteArray number = (integer.isEmpty() ? QByteArray("0") : integer) + '.' + fraction;
    if (!exponent.isEmpty())
        number += 'e' + exponent;
    double value = 0.0;
    // from_chars ignores the locale, unlike strtod.
    const std::from_chars_result read =
        std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (read.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one follows from the position of
        // the first significant digit and the exponent.
        qsizetype magnitude = 0;
        qsizetype k = 0;
        while (k < integer.size() && integer[k] == '0')
            ++k;
        if (k < integer.size()) {
            magnitude = integer.size() - k;
        } else {
            qsizetype z = 0;
            while (z < fraction.size() && fraction[z] == '0')
                ++z;
            // The magnitude is the decimal point's distance from the first significant digit:
            // "1234" gives 4 and "0.001" gives -2. With "e400" the first sums to 404 and becomes
            // infinity; with "e-400" the second sums to -402 and becomes 0.
            magnitude = -z;
        }
        // Beyond six digits the exponent alone decides; its leading zeros count for nothing.
        QByteArray exponentDigits =
            exponent.startsWith('-') || exponent.startsWith('+') ? exponent.mid(1) : exponent;
        qsizetype firstNonZero = 0;
        // Stopping one short of the end keeps a digit when the exponent consists of zeros.
        while (firstNonZero < exponentDigits.size() - 1 && exponentDigits[firstNonZero] == '0')
            ++firstNonZero;
        exponentDigits.remove(0, firstNonZero);
        qint64 scale = exponentDigits.size() > 6 ? 10000000 : exponentDigits.toLongLong();
        if (exponent.startsWith('-'))
            scale = -scale;
        value = magnitude + scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

std::optional<qint32> roundHalfEven32(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    // 2.5 has the even floor 2 and stays there, while 3.5 has the odd floor 3 and goes up to 4.
    // Negative halves work too: -2.5 has the floor -3, which is odd, and becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0))
        rounded += 1.0;
    // The range is tested on the double, since casting a value that does not fit is undefined.
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(rounded);
}

IpAddressParse parseIpAddressText(const QString &ip)
{
    IpAddressParse result;
    // The four extra dots guarantee that each of the four searches finds one: "10.1" is split into
    // "10", "1" and two empty parts, which read as 0.
    const QString text = ip + QStringLiteral("....");
    qsizetype start = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype dot = text.indexOf(QLatin1Char('.'), start);
        const auto value = roundHalfEven32(numericValue(text.mid(start, dot - start)));
        if (!value) {
            result.failure = QStringLiteral("Overflow");
            return result;
        }
        // Limiting comes after the 32-bit test, so "300" gives "255" and "-5" gives "0", but
        // "99999999999" fails.
        result.fields.append(QString::number(qBound(0, *value, 255)));
        start = dot + 1;
    }
    return result;
}
