#include "numerictext.h"

#include <QByteArray>
#include <cmath>
#include <limits>

namespace {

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

    QByteArray number;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        number.append(static_cast<char>(text[i++].unicode()));
    qsizetype digits = 0;
    while (i < n && isDigit(text[i])) {
        number.append(static_cast<char>(text[i++].unicode()));
        ++digits;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        number.append('.');
        ++i;
        while (i < n && isDigit(text[i])) {
            number.append(static_cast<char>(text[i++].unicode()));
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    // An exponent counts only with at least one digit after its letter and sign.
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QByteArray exponent("e");
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            exponent.append(static_cast<char>(text[j++].unicode()));
        const qsizetype firstDigit = j;
        while (j < n && isDigit(text[j]))
            exponent.append(static_cast<char>(text[j++].unicode()));
        if (j > firstDigit)
            number.append(exponent);
    }
    // QByteArray::toDouble ignores the locale; an overflow gives an infinity, an
    // underflow 0, both of which are the right reading here.
    const double value = number.toDouble();
    return std::isnan(value) ? 0.0 : value;
}

std::optional<qint32> roundHalfEven32(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0))
        rounded += 1.0;
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(rounded);
}

IpAddressParse parseIpAddressText(const QString &ip)
{
    IpAddressParse result;
    const QString text = ip + QStringLiteral("....");
    qsizetype start = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype dot = text.indexOf(QLatin1Char('.'), start);
        const auto value = roundHalfEven32(numericValue(text.mid(start, dot - start)));
        if (!value) {
            result.failure = QStringLiteral("Overflow");
            return result;
        }
        result.fields.append(QString::number(qBound(0, *value, 255)));
        start = dot + 1;
    }
    return result;
}
