// Address texts as the IP address control, the two Set-IP dialogs and the outside
// programs read them. The text is the input taken as single-byte characters.
#include "downloadmode/downloadmodeprotocol.h"
#include "fuzzsupport.h"
#include "hostnet/hosthelpers.h"
#include "ipconfig/addresscheck.h"
#include "ipconfig/inetaddr.h"
#include "ipconfig/numerictext.h"
#include "ipconfig/setipsession.h"
#include "platform/ipv4text.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>

namespace {

// The number at the start of `text` as the C library reads it, from the characters the
// control counts: blanks and tabs, a sign, digits, a fraction, an exponent with digits.
double libcNumber(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const qsizetype start = i;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0.0;
    qsizetype end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() > 0)
            end = i;
    }
    const QByteArray number = text.mid(start, end - start);
    return std::strtod(number.constData(), nullptr);
}

bool isPlainNumber(const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    return ok && value >= 0 && value <= 255 && field == QString::number(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QByteArray bytes = in.rest();
    const QString text = QString::fromLatin1(bytes);

    // The control's reading: always numbers 0..255 in plain decimal, four of them
    // unless a part overflows 32 bits.
    const IpAddressParse parse = parseIpAddressText(text);
    FUZZ_CHECK(parse.ok() ? parse.fields.size() == 4 : parse.fields.size() < 4);
    for (const QString &field : parse.fields)
        FUZZ_CHECK(isPlainNumber(field));
    const double value = numericValue(text);
    FUZZ_CHECK(!std::isnan(value));
    // Below this the two may differ on subnormal numbers, which the control rounds to 0 anyway.
    const double reference = libcNumber(bytes);
    FUZZ_CHECK(value == reference || (std::fabs(value) < 1e-300 && std::fabs(reference) < 1e-300));
    if (const auto rounded = roundHalfEven32(numericValue(text)))
        FUZZ_CHECK(std::fabs(*rounded - numericValue(text)) <= 0.5);

    // inet_addr's reading, compared with the C library's own.
    const QByteArray address = inetAddr(text);
    FUZZ_CHECK(address.size() == 4);
    const QByteArray cText = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    const in_addr_t libc = ::inet_addr(cText.constData());
    FUZZ_CHECK(address == QByteArray(reinterpret_cast<const char *>(&libc), 4));

    // The two dialogs refuse the same texts.
    const bool refusedByStatic = staticIpInputProblem(text, QStringLiteral("255.255.255.0")).has_value();
    FUZZ_CHECK(refusedByStatic == !isAcceptableDeviceAddress(text));
    if (!refusedByStatic) {
        const QByteArray request = SetIpRequest(text);
        FUZZ_CHECK(request == QByteArrayLiteral("QuorixWire\x90") + bytes + QByteArray(1, '\0'));
    }

    // Only a dotted address reaches the ARP tool, as the last argument and never an option.
    const bool dotted = isDottedIpv4(text);
    const ArpFlushCommand flush = LinuxArpFlushCommand(QStringLiteral("/usr/sbin"), text);
    FUZZ_CHECK(flush.program.isEmpty() == !dotted);
    if (dotted) {
        FUZZ_CHECK(flush.program == QLatin1String("/usr/sbin/ip"));
        FUZZ_CHECK(flush.arguments.size() == 5 && flush.arguments.last() == text);
        FUZZ_CHECK(!text.startsWith(QLatin1Char('-')) && text.size() <= 15);
        const QStringList parts = text.split(QLatin1Char('.'));
        FUZZ_CHECK(parts.size() == 4);
        for (const QString &part : parts) {
            bool ok = false;
            FUZZ_CHECK(part.toInt(&ok) <= 255 && ok);
        }
    } else {
        FUZZ_CHECK(flush.arguments.isEmpty());
    }
    return 0;
}
