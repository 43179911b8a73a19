// apsim's device file, whatever the user's editor (or a broken disk) made of it: a
// configuration within its documented ranges, or one message, never both. A key given
// twice in one object is refused: a second top-level "seed" is an error exactly when
// the input has one already (and for an accepted file, that very error), and changes
// nothing otherwise.
#include "apsim/devicefile.h"
#include "apsim/ipv4.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

void checkSecondSeed(const QByteArray &bytes, bool ok)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || doc.object().isEmpty())
        return;
    QByteArray twice = bytes;
    twice.insert(bytes.indexOf('{') + 1, "\"seed\": 0, ");
    const DeviceFileResult again = parseDeviceFile(twice);
    if (doc.object().contains(QStringLiteral("seed"))) {
        FUZZ_CHECK(!again.ok());
        // An accepted file has no other repeated key that could be named first.
        if (ok)
            FUZZ_CHECK(again.error.contains(QStringLiteral("key \"seed\" is given twice")));
    } else
        FUZZ_CHECK(again.ok() == ok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QByteArray bytes = in.rest();
    const DeviceFileResult result = parseDeviceFile(bytes);
    FUZZ_CHECK(result.ok() == result.error.isEmpty());
    checkSecondSeed(bytes, result.ok());
    if (!result.ok())
        return 0;
    const SimConfig &config = *result.config;
    FUZZ_CHECK(!config.devices.isEmpty() && config.devices.size() <= MaxDevices);
    for (const DeviceProfile &d : config.devices) {
        FUZZ_CHECK((d.ip >> 24) != 0 && d.ip <= 0xDFFFFFFFu);
        FUZZ_CHECK(d.essid.size() <= 32 && d.name.size() <= 32);
        FUZZ_CHECK(d.replyLength >= 0 && d.replyLength <= 1472);
        FUZZ_CHECK(d.delayMs >= 0 && d.faults.dropShare >= 0.0 && d.faults.dropShare <= 1.0);
        FUZZ_CHECK(d.faults.duplicates >= 0 && d.faults.duplicates <= 16);
        FUZZ_CHECK(d.faults.truncateTo >= -1 && d.faults.truncateTo <= 1472);
        FUZZ_CHECK(d.setIp.result >= 0 && d.setIp.result <= 255);
        FUZZ_CHECK(d.setIp.replyLength >= 0 && d.setIp.replyLength <= 1472);
        for (const QByteArray &text : d.download.diagnostic.texts)
            FUZZ_CHECK(text.size() <= 1472 - 11);
        FUZZ_CHECK(parseIpv4(ipv4Text(d.ip)) == d.ip);
    }
    return 0;
}
