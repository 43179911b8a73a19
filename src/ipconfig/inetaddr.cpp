#include "inetaddr.h"

#include <array>
#include <optional>

namespace {

std::optional<quint32> parse(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    std::array<quint64, 4> parts{};
    int count = 0;
    // Reading past the end gives NUL, so the look-ahead below needs no bounds checks of its own.
    const auto at = [&](qsizetype k) { return k < n ? bytes[k] : '\0'; };
    const auto isDecimal = [](char c) { return c >= '0' && c <= '9'; };
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };

    for (;;) {
        if (!isDecimal(at(i)))
            return std::nullopt;
        quint64 value = 0;
        int base = 10;
        bool hexDigitNeeded = false;
        // The leading 0 is consumed here but is still a digit: "0" alone ends the digit loop at
        // once with the value 0, and "010" reads as 8.
        if (at(i) == '0') {
            base = 8;
            ++i;
            if (at(i) == 'x' || at(i) == 'X') {
                base = 16;
                ++i;
                // The C library reads "0x" without a hex digit as 0 followed by an "x",
                // which no address may contain.
                hexDigitNeeded = true;
            }
        }
        if (hexDigitNeeded && hexValue(at(i)) < 0)
            return std::nullopt;
        for (;;) {
            const char c = at(i);
            int digit = -1;
            if (isDecimal(c)) {
                if (base == 8 && c > '7')
                    return std::nullopt;
                digit = c - '0';
            } else if (base == 16) {
                digit = hexValue(c);
            }
            if (digit < 0)
                break;
            value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
            // Testing after each digit keeps the value within 32 bits, so the next multiplication
            // by at most 16 cannot overflow 64 bits.
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
            ++i;
        }
        if (at(i) == '.') {
            // A part followed by a dot fills exactly one byte; only the last part may be larger. A
            // dot after the fourth part fails as well.
            if (count == 3 || value > 0xFF)
                return std::nullopt;
            parts[static_cast<size_t>(count++)] = value;
            ++i;
            continue;
        }
        parts[static_cast<size_t>(count++)] = value;
        break;
    }
    // Like the C library, the text ends at its first NUL or blank.
    const char rest = at(i);
    if (i < n && rest != '\0' && rest != ' ' && rest != '\t' && rest != '\n' && rest != '\r' &&
        rest != '\f' && rest != '\v')
        return std::nullopt;

    const quint64 last = parts[static_cast<size_t>(count - 1)];
    quint64 address = 0;
    // The fewer the parts, the more bytes the last one fills: "10.258" has two, so 258 (1 * 256 +
    // 2) spreads over three bytes and gives 10.0.1.2.
    switch (count) {
    case 1:
        address = last;
        break;
    case 2:
        if (last > 0xFFFFFFu)
            return std::nullopt;
        address = parts[0] << 24 | last;
        break;
    case 3:
        if (last > 0xFFFFu)
            return std::nullopt;
        address = parts[0] << 24 | parts[1] << 16 | last;
        break;
    default:
        if (last > 0xFFu)
            return std::nullopt;
        address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | last;
        break;
    }
    return static_cast<quint32>(address);
}

} // namespace

QByteArray inetAddr(const QString &text)
{
    const quint32 address = parse(text).value_or(0xFFFFFFFFu);
    QByteArray bytes(4, '\0');
    for (int k = 0; k < 4; ++k)
        bytes[k] = static_cast<char>(address >> (24 - 8 * k) & 0xFF);
    return bytes;
}
