// Any datagram on host port 8001: what the download-mode Set-IP dialog and the
// diagnostic window make of it. Only a tagged datagram with one of their codes may
// do anything.
#include "downloadmode/downloadmodeprotocol.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QByteArray datagram = in.rest();

    const bool tagged = datagram.size() >= 11 && datagram.left(10) == QByteArrayLiteral("QuorixWire");
    const int code = tagged ? static_cast<quint8>(datagram.at(10)) : -1;

    const auto recognised = RecognizeDownloadModeMessage(datagram);
    FUZZ_CHECK(recognised.has_value() == tagged);
    if (recognised)
        FUZZ_CHECK(*recognised == code);
    FUZZ_CHECK(IsSetIpAck(datagram) == (code == 0x91));

    const auto update = DiagnosticUpdateFor(datagram);
    FUZZ_CHECK(update.has_value() == (code == 0xA0 || code == 0xA1 || code == 0xA2));
    if (!update)
        return 0;
    FUZZ_CHECK(update->clearFirst == (code == 0xA0));
    if (code == 0xA0)
        FUZZ_CHECK(update->lines == QStringList({QStringLiteral("Start Testing"), QString()}));
    else if (code == 0xA1)
        FUZZ_CHECK(update->lines == QStringList{QStringLiteral("Diagnostic Finish")});
    else
        FUZZ_CHECK(update->lines == DiagnosticTextLines(datagram));
    return 0;
}
