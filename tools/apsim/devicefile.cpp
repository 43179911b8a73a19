/*
 * Turns a JSON device file into a SimConfig or into one message that names the offending place.
 * readDeviceFileBytes() loads the file up to a size limit; parseDeviceFile() hands the bytes to
 * readConfig(), which checks the syntax, scans for repeated keys and then collects listed and
 * generated devices in one list. JSON objects are read through an ObjectReader, which knows its
 * own path and refuses unknown keys, while absent optional keys keep the defaults passed in. The
 * first broken rule throws a FileError, so a failed parse leaves no half-read configuration.
 */
#include "devicefile.h"

#include "ipv4.h"
#include "tftpwire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace {

// Thrown inside this file only; parseDeviceFile turns it into the result's message.
struct FileError
{
    QString message;
};

// Leaves from whatever depth the reading has reached. Being [[noreturn]], it can end a function
// such as castValue() that has no value left to return. An empty path means the file as a whole
// and adds no prefix; otherwise the message reads like "devices[2].ip: ...".
[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw FileError{path.isEmpty() ? what : path + QStringLiteral(": ") + what};
}

constexpr int MaxDatagram = 1472; // one Ethernet frame, no fragments
constexpr int MaxDelayMs = 3600 * 1000;
constexpr int MaxDuplicates = 16;
constexpr int MaxTextField = 32;
constexpr std::uint32_t LastUnicast = 0xDFFFFFFFu; // 223.255.255.255

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Supplies the last part of messages of the form "must be ..., not a list". The switch has no
// default, so a compiler can warn about an unhandled type; Undefined, the type of an absent value,
// falls out to "nothing".
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a true/false value");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString lineAndColumn(const QByteArray &bytes, int offset)
{
    int line = 1;
    int column = 1;
    const int end = std::min<qsizetype>(offset, bytes.size());
    for (int i = 0; i < end; ++i) {
        if (bytes.at(i) == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// QJsonDocument keeps the last of two equal keys without a word, so a device file that
// gives "ip" twice would pass as silently as a misspelt key. This walks the text (valid
// JSON: it was parsed first) and refuses the second occurrence of a key in one object,
// comparing keys as JSON does, after their escapes.
class DuplicateKeyScan
{
public:
    explicit DuplicateKeyScan(const QByteArray &bytes) : m_bytes(bytes) {}

    // One pass with a stack of the open objects and lists. A text counts as a key only in an
    // object that expects one, which is so after '{' and after ','; taking the key clears the
    // flag, so the value text is passed over. In {"a":"b","a":1} the "b" is skipped, the comma
    // sets the flag again, and the second "a" is found in `keys` and refused.
    void run()
    {
        while (m_pos < m_bytes.size()) {
            const char c = m_bytes.at(m_pos);
            switch (c) {
            case '{':
                push(true);
                ++m_pos;
                break;
            case '[':
                push(false);
                ++m_pos;
                break;
            case '}':
            case ']':
                if (!m_levels.isEmpty())
                    m_levels.removeLast();
                ++m_pos;
                break;
            case ',':
                if (!m_levels.isEmpty()) {
                    Level &level = m_levels.last();
                    // A list goes back to expecting no key. The index matters in lists alone,
                    // where it numbers the next element for the path.
                    level.expectKey = level.object;
                    ++level.index;
                }
                ++m_pos;
                break;
            case '"': {
                const qsizetype start = m_pos;
                // readString() itself moves past the closing quote, so this case does not advance
                // m_pos. Braces, brackets and commas inside a text are consumed there and cannot
                // disturb the stack.
                const QString text = readString();
                if (!m_levels.isEmpty() && m_levels.last().object && m_levels.last().expectKey) {
                    Level &level = m_levels.last();
                    level.expectKey = false;
                    if (level.keys.contains(text))
                        fail(level.path, QStringLiteral("key %1 is given twice (the second at %2)")
                                             .arg(quoted(text), lineAndColumn(m_bytes, int(start))));
                    level.keys.insert(text);
                    level.key = text;
                }
                break;
            }
            default:
                ++m_pos; // white space, ':', numbers, true, false, null
                break;
            }
        }
    }

private:
    // State of one object or list that is still open. `path` is where it stands in the file, `key`
    // is the key read last and names a nested value, and `keys` holds the keys seen so far in this
    // object alone, so the same key in two sibling devices is no duplicate.
    struct Level
    {
        bool object = false;
        QString path;
        // Also true for a new list, which does no harm because run() tests `object` first.
        bool expectKey = true;
        qsizetype index = 0;
        QString key;
        QSet<QString> keys;
    };

    void push(bool object)
    {
        Level level;
        level.object = object;
        // Must be taken before the append: valuePath() describes a value inside the level that is
        // on top now, which is the parent of the new one.
        level.path = valuePath();
        m_levels.append(level);
    }

    // The path of the value that starts here, in the form the other messages use.
    QString valuePath() const
    {
        // The outermost value has no parent and gets the empty path. Below it the steps add up:
        // key "devices" gives "devices", its second element "devices[1]", and key "setIp" in that
        // "devices[1].setIp".
        if (m_levels.isEmpty())
            return QString();
        const Level &level = m_levels.last();
        if (!level.object)
            return level.path + QStringLiteral("[%1]").arg(level.index);
        return level.path.isEmpty() ? level.key : level.path + QLatin1Char('.') + level.key;
    }

    // From the opening quote to past the closing one; escapes decoded.
    QString readString()
    {
        QString text;
        ++m_pos;
        // Start of the current stretch without escapes. A stretch is decoded as a whole, so a
        // multi-byte UTF-8 character is not split; the bytes of such a character can be neither a
        // quote nor a backslash.
        qsizetype run = m_pos;
        while (m_pos < m_bytes.size() && m_bytes.at(m_pos) != '"') {
            if (m_bytes.at(m_pos) != '\\') {
                ++m_pos;
                continue;
            }
            text += QString::fromUtf8(m_bytes.constData() + run, m_pos - run);
            const char e = m_pos + 1 < m_bytes.size() ? m_bytes.at(m_pos + 1) : '\0';
            m_pos += 2;
            switch (e) {
            case 'b':
                text += QLatin1Char('\b');
                break;
            case 'f':
                text += QLatin1Char('\f');
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u': {
                bool ok = false;
                const ushort unit = m_bytes.mid(m_pos, 4).toUShort(&ok, 16);
                text += QChar(ok ? unit : 0xfffd);
                m_pos += 4;
                break;
            }
            default:
                text += QLatin1Char(e);
                break; // '"', '\\', '/'
            }
            run = m_pos;
        }
        text += QString::fromUtf8(m_bytes.constData() + run, std::min(m_pos, m_bytes.size()) - run);
        ++m_pos;
        return text;
    }

    // A reference, not a copy: the bytes must outlive the scan. readConfig() meets this by
    // creating and running the scan in one statement.
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
    QList<Level> m_levels;
};

// Typed, range-checked access to one JSON object; refuses keys it was not told about.
class ObjectReader
{
public:
    // The check runs on construction, so a misspelt key is reported before a value of that object
    // is read. A new key must therefore be added to the list its reader passes here as well as to
    // the code that reads it.
    ObjectReader(const QJsonObject &object, const QString &path, const QStringList &allowed)
        : m_object(object), m_path(path)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!allowed.contains(it.key()))
                fail(path, QStringLiteral("unknown key %1 (allowed: %2)")
                               .arg(quoted(it.key()), allowed.join(QStringLiteral(", "))));
        }
    }

    bool has(const QString &key) const { return m_object.contains(key); }
    QString path(const QString &key) const
    {
        return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
    }
    QJsonValue value(const QString &key) const { return m_object.value(key); }

    // An absent key returns the fallback without a range check. A JSON null counts as present and
    // is refused as the wrong type.
    int integer(const QString &key, int min, int max, int fallback) const
    {
        if (!has(key))
            return fallback;
        const QJsonValue v = value(key);
        if (!v.isDouble())
            fail(path(key), QStringLiteral("must be a whole number from %1 to %2, not %3")
                                .arg(min)
                                .arg(max)
                                .arg(typeName(v)));
        const double d = v.toDouble();
        // JSON numbers arrive as doubles, so 11.0 passes as 11 and 11.5 is refused. The range is
        // tested on the double, because converting one that does not fit an int is undefined
        // behaviour.
        if (d != std::floor(d) || d < min || d > max)
            fail(path(key),
                 QStringLiteral("must be a whole number from %1 to %2, not %3").arg(min).arg(max).arg(d));
        return static_cast<int>(d);
    }

    double number(const QString &key, double min, double max, double fallback) const
    {
        if (!has(key))
            return fallback;
        const QJsonValue v = value(key);
        if (!v.isDouble())
            fail(path(key),
                 QStringLiteral("must be a number from %1 to %2, not %3").arg(min).arg(max).arg(typeName(v)));
        const double d = v.toDouble();
        // Written as a negated "inside the range", so a NaN, for which each comparison is false,
        // would be refused too.
        if (!(d >= min && d <= max))
            fail(path(key),
                 QStringLiteral("must be a number from %1 to %2, not %3").arg(min).arg(max).arg(d));
        return d;
    }

    bool boolean(const QString &key, bool fallback) const
    {
        if (!has(key))
            return fallback;
        const QJsonValue v = value(key);
        if (!v.isBool())
            fail(path(key), QStringLiteral("must be true or false, not %1").arg(typeName(v)));
        return v.toBool();
    }

    QString string(const QString &key, const QString &fallback) const
    {
        if (!has(key))
            return fallback;
        const QJsonValue v = value(key);
        if (!v.isString())
            fail(path(key), QStringLiteral("must be a text, not %1").arg(typeName(v)));
        return v.toString();
    }

    // A missing key is reported at the path of the object that lacks it, as in: devices[0]:
    // missing key "ip". An empty text counts as given and goes on to the caller.
    QString requiredString(const QString &key) const
    {
        if (!has(key))
            fail(m_path, QStringLiteral("missing key %1").arg(quoted(key)));
        return string(key, QString());
    }

    // A text that travels in a fixed field: single-byte characters, limited length.
    QByteArray singleByteText(const QString &key, int maxLength, const QByteArray &fallback) const
    {
        // The fallback is returned as it is, without the length and character checks.
        if (!has(key))
            return fallback;
        return toSingleByte(path(key), string(key, QString()), maxLength);
    }

    // Needs the key to be present: an absent one is refused as "not nothing". The callers that
    // read optional sections therefore ask has() first. The extended path carries into the child's
    // own messages, as in "devices[0].download.diagnostic.to".
    ObjectReader child(const QString &key, const QStringList &allowed) const
    {
        const QJsonValue v = value(key);
        if (!v.isObject())
            fail(path(key), QStringLiteral("must be an object, not %1").arg(typeName(v)));
        return ObjectReader(v.toObject(), path(key), allowed);
    }

    // Each accepted character becomes exactly one Latin-1 byte, so the length limit on the text is
    // also a limit on the bytes. U+00E9 becomes the byte E9, while the euro sign, U+20AC, is
    // refused because Latin-1 cannot hold it. Static, so that list items and name prefixes can be
    // checked under a path of their own.
    static QByteArray toSingleByte(const QString &path, const QString &text, int maxLength)
    {
        if (text.size() > maxLength)
            fail(path, QStringLiteral("%1 has %2 characters; at most %3 fit")
                           .arg(quoted(text))
                           .arg(text.size())
                           .arg(maxLength));
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                fail(path, QStringLiteral("%1 holds the character %2, which is not a single-byte character")
                               .arg(quoted(text), QString(c)));
        }
        return text.toLatin1();
    }

private:
    QJsonObject m_object;
    QString m_path;
};

std::uint32_t deviceAddress(const QString &path, const QString &text)
{
    const auto ip = parseIpv4(text);
    if (!ip)
        fail(path, QStringLiteral("%1 is not a dotted IPv4 address such as 10.99.0.1").arg(quoted(text)));
    if ((*ip >> 24) == 0 || *ip > LastUnicast)
        fail(path,
             QStringLiteral("%1 cannot be a device address (0.x.x.x, multicast and broadcast are refused)")
                 .arg(text));
    return *ip;
}

MacAddress macAddress(const QString &path, const QString &text)
{
    const auto mac = parseMac(text);
    if (!mac)
        fail(path, QStringLiteral("%1 is not a MAC address (six hex pairs such as 00-0A-FF-3C-41-9B)")
                       .arg(quoted(text)));
    return *mac;
}

// The comparison is exact, so "Unicast" with a capital is refused rather than taken for the
// default.
ReplyCast castValue(const ObjectReader &reader, const QString &key, ReplyCast fallback)
{
    if (!reader.has(key))
        return fallback;
    const QString text = reader.string(key, QString());
    if (text == QLatin1String("unicast"))
        return ReplyCast::Unicast;
    if (text == QLatin1String("broadcast"))
        return ReplyCast::Broadcast;
    fail(reader.path(key), QStringLiteral("must be \"unicast\" or \"broadcast\", not %1").arg(quoted(text)));
}

// Accepts a switch or a number: true means one extra copy, false none, 3 means three. Booleans
// must be handled before integer(), which refuses them, and the second test gives other wrong
// types a message that mentions both forms.
int duplicatesValue(const ObjectReader &reader, int fallback)
{
    const QString key = QStringLiteral("duplicate");
    if (reader.has(key) && reader.value(key).isBool())
        return reader.value(key).toBool() ? 1 : 0;
    if (reader.has(key) && !reader.value(key).isDouble())
        fail(reader.path(key), QStringLiteral("must be true, false or a number of extra copies from 0 to %1")
                                   .arg(MaxDuplicates));
    return reader.integer(key, 0, MaxDuplicates, fallback);
}

// An explicit null gives -1, a value no number in the file can produce, so it stays distinct from
// 0, which is a valid length here. It also lets a file override a fallback, whereas leaving the
// key out keeps it.
int truncateValue(const ObjectReader &reader, int fallback)
{
    const QString key = QStringLiteral("truncate");
    if (reader.has(key) && reader.value(key).isNull())
        return -1;
    return reader.integer(key, 0, MaxDatagram, fallback);
}

// The defaults come in by value and each key present replaces one of them, so {"delayMs": 50}
// changes the delay and leaves the rest alone. readDownload() and readTftp() work the same way.
SetIpBehaviour readSetIp(const ObjectReader &parent, SetIpBehaviour b)
{
    const ObjectReader r =
        parent.child(QStringLiteral("setIp"),
                     {QStringLiteral("answer"), QStringLiteral("result"), QStringLiteral("reply"),
                      QStringLiteral("delayMs"), QStringLiteral("replyLength"), QStringLiteral("apply")});
    b.answer = r.boolean(QStringLiteral("answer"), b.answer);
    b.result = r.integer(QStringLiteral("result"), 0, 255, b.result);
    b.cast = castValue(r, QStringLiteral("reply"), b.cast);
    b.delayMs = r.integer(QStringLiteral("delayMs"), 0, MaxDelayMs, b.delayMs);
    b.replyLength = r.integer(QStringLiteral("replyLength"), 0, MaxDatagram, b.replyLength);
    b.apply = r.boolean(QStringLiteral("apply"), b.apply);
    return b;
}

DiagnosticPlan readDiagnostic(const ObjectReader &parent)
{
    const ObjectReader r = parent.child(
        QStringLiteral("diagnostic"),
        {QStringLiteral("to"), QStringLiteral("port"), QStringLiteral("afterMs"), QStringLiteral("gapMs"),
         QStringLiteral("texts"), QStringLiteral("start"), QStringLiteral("finish")});
    // Starts from a fresh plan, not from one handed in: the presence of the section switches the
    // plan on, and keys left out fall back to the values given here or in DiagnosticPlan.
    DiagnosticPlan plan;
    plan.enabled = true;
    const QString to = r.requiredString(QStringLiteral("to"));
    const auto address = parseIpv4(to);
    if (!address || *address == 0)
        fail(r.path(QStringLiteral("to")),
             QStringLiteral("%1 is not a dotted IPv4 host address such as 10.77.0.1").arg(quoted(to)));
    plan.to = *address;
    plan.port = static_cast<std::uint16_t>(r.integer(QStringLiteral("port"), 1, 65535, plan.port));
    plan.afterMs = r.integer(QStringLiteral("afterMs"), 0, MaxDelayMs, 0);
    plan.gapMs = r.integer(QStringLiteral("gapMs"), 0, MaxDelayMs, 0);
    plan.sendStart = r.boolean(QStringLiteral("start"), true);
    plan.sendFinish = r.boolean(QStringLiteral("finish"), true);
    if (r.has(QStringLiteral("texts"))) {
        const QJsonValue v = r.value(QStringLiteral("texts"));
        if (!v.isArray())
            fail(r.path(QStringLiteral("texts")),
                 QStringLiteral("must be a list of texts, not %1").arg(typeName(v)));
        const QJsonArray texts = v.toArray();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString itemPath = r.path(QStringLiteral("texts")) + QStringLiteral("[%1]").arg(i);
            if (!texts.at(i).isString())
                fail(itemPath, QStringLiteral("must be a text, not %1").arg(typeName(texts.at(i))));
            // At one byte per character a text may hold 1472 - 11 = 1461 of them, which keeps 11
            // bytes of the datagram limit free. The item path, such as "texts[2]" at its end,
            // points to the text that is too long.
            plan.texts.append(ObjectReader::toSingleByte(itemPath, texts.at(i).toString(), MaxDatagram - 11));
        }
    }
    return plan;
}

DownloadBehaviour readDownload(const ObjectReader &parent, DownloadBehaviour b)
{
    const ObjectReader r =
        parent.child(QStringLiteral("download"),
                     {QStringLiteral("answer"), QStringLiteral("delayMs"), QStringLiteral("apply"),
                      QStringLiteral("returnToNormal"), QStringLiteral("diagnostic")});
    b.answer = r.boolean(QStringLiteral("answer"), b.answer);
    b.delayMs = r.integer(QStringLiteral("delayMs"), 0, MaxDelayMs, b.delayMs);
    b.apply = r.boolean(QStringLiteral("apply"), b.apply);
    b.returnToNormal = r.boolean(QStringLiteral("returnToNormal"), b.returnToNormal);
    // A diagnostic section replaces the plan as a whole; without the section the plan passed in
    // stays.
    if (r.has(QStringLiteral("diagnostic")))
        b.diagnostic = readDiagnostic(r);
    return b;
}

TftpBehaviour readTftp(const ObjectReader &parent, TftpBehaviour b)
{
    const ObjectReader r =
        parent.child(QStringLiteral("tftp"), {QStringLiteral("options"), QStringLiteral("maxBlksize"),
                                              QStringLiteral("maxWindowsize"), QStringLiteral("timeoutMs"),
                                              QStringLiteral("retries")});
    // Without the key the handling passed in stays. The four words are matched exactly, and a text
    // that is none of them is an error, not a default.
    if (r.has(QStringLiteral("options"))) {
        const QString text = r.string(QStringLiteral("options"), QString());
        if (text == QLatin1String("take"))
            b.options = TftpOptionHandling::Take;
        else if (text == QLatin1String("refuse"))
            b.options = TftpOptionHandling::Refuse;
        else if (text == QLatin1String("ignore"))
            b.options = TftpOptionHandling::Ignore;
        else if (text == QLatin1String("deaf"))
            b.options = TftpOptionHandling::Deaf;
        else
            fail(r.path(QStringLiteral("options")),
                 QStringLiteral("must be \"take\", \"refuse\", \"ignore\" or \"deaf\", not %1")
                     .arg(quoted(text)));
    }
    b.maxBlockSize =
        r.integer(QStringLiteral("maxBlksize"), Tftp::MinBlockSize, Tftp::MaxBlockSize, b.maxBlockSize);
    b.maxWindowSize = r.integer(QStringLiteral("maxWindowsize"), 1, Tftp::MaxWindowSize, b.maxWindowSize);
    // The timeout starts at 1, so a zero wait is refused, while zero retries is a valid setting.
    b.timeoutMs = r.integer(QStringLiteral("timeoutMs"), 1, 60000, b.timeoutMs);
    b.retries = r.integer(QStringLiteral("retries"), 0, 100, b.retries);
    return b;
}

// Keys that describe behaviour; shared by single devices and generator templates.
QStringList behaviourKeys()
{
    // Both callers pass this list to their ObjectReader and add the keys that identify a device.
    // It has to match what readBehaviour() reads: a key read there but not listed here would be
    // refused as unknown, and one listed but not read would be accepted without effect.
    return {QStringLiteral("essid"),      QStringLiteral("channel"),     QStringLiteral("wep"),
            QStringLiteral("nameLength"), QStringLiteral("replyLength"), QStringLiteral("reply"),
            QStringLiteral("answer"),     QStringLiteral("delayMs"),     QStringLiteral("drop"),
            QStringLiteral("duplicate"),  QStringLiteral("truncate"),    QStringLiteral("mode"),
            QStringLiteral("setIp"),      QStringLiteral("download"),    QStringLiteral("tftp")};
}

// Reads the behaviour keys over `d`; nameLength defaults to the length of d.name.
void readBehaviour(const ObjectReader &r, DeviceProfile &d)
{
    d.essid = r.singleByteText(QStringLiteral("essid"), MaxTextField, d.essid);
    d.channel = static_cast<std::uint8_t>(r.integer(QStringLiteral("channel"), 0, 255, d.channel));
    // A number from 0 to 255 and not a switch, so true is refused here and 1 must be written. As
    // with the other byte fields, the range check comes before the cast, which therefore cannot
    // wrap.
    d.wep = static_cast<std::uint8_t>(r.integer(QStringLiteral("wep"), 0, 255, d.wep));
    // The claimed length is independent of the real one: "AP-01" gives 5 by default, yet 200 is
    // accepted. The default reads d.name, so the caller must have set the name before this call.
    d.nameLength = static_cast<std::uint8_t>(
        r.integer(QStringLiteral("nameLength"), 0, 255, static_cast<int>(d.name.size())));
    d.replyLength = r.integer(QStringLiteral("replyLength"), 0, MaxDatagram, d.replyLength);
    d.cast = castValue(r, QStringLiteral("reply"), d.cast);
    d.answer = r.boolean(QStringLiteral("answer"), d.answer);
    d.delayMs = r.integer(QStringLiteral("delayMs"), 0, MaxDelayMs, d.delayMs);
    d.faults.dropShare = r.number(QStringLiteral("drop"), 0.0, 1.0, d.faults.dropShare);
    d.faults.duplicates = duplicatesValue(r, d.faults.duplicates);
    d.faults.truncateTo = truncateValue(r, d.faults.truncateTo);
    if (r.has(QStringLiteral("mode"))) {
        const QString mode = r.string(QStringLiteral("mode"), QString());
        if (mode == QLatin1String("normal"))
            d.mode = DeviceMode::Normal;
        else if (mode == QLatin1String("download"))
            d.mode = DeviceMode::Download;
        else
            fail(r.path(QStringLiteral("mode")),
                 QStringLiteral("must be \"normal\" or \"download\", not %1").arg(quoted(mode)));
    }
    // The nested sections are entered only when present, since child() refuses an absent key.
    if (r.has(QStringLiteral("setIp")))
        d.setIp = readSetIp(r, d.setIp);
    if (r.has(QStringLiteral("download")))
        d.download = readDownload(r, d.download);
    if (r.has(QStringLiteral("tftp")))
        d.tftp = readTftp(r, d.tftp);
}

DeviceProfile readDevice(const QJsonValue &value, const QString &path)
{
    if (!value.isObject())
        fail(path, QStringLiteral("must be an object, not %1").arg(typeName(value)));
    const ObjectReader r(
        value.toObject(), path,
        behaviourKeys() + QStringList{QStringLiteral("ip"), QStringLiteral("mac"), QStringLiteral("name")});
    DeviceProfile d;
    d.ip = deviceAddress(r.path(QStringLiteral("ip")), r.requiredString(QStringLiteral("ip")));
    d.mac = macAddress(r.path(QStringLiteral("mac")), r.requiredString(QStringLiteral("mac")));
    d.name = r.singleByteText(QStringLiteral("name"), MaxTextField, QByteArray());
    // Must follow the name, whose size is the default for nameLength.
    readBehaviour(r, d);
    return d;
}

// Appends `count` devices made from one template to the shared list. The ranges for addresses,
// MACs and names are checked before the loop, so the additions inside it cannot overflow.
void generateDevices(const QJsonValue &value, const QString &path, QList<DeviceProfile> &devices)
{
    if (!value.isObject())
        fail(path, QStringLiteral("must be an object, not %1").arg(typeName(value)));
    const ObjectReader r(value.toObject(), path,
                         behaviourKeys() + QStringList{QStringLiteral("count"), QStringLiteral("firstIp"),
                                                       QStringLiteral("firstMac"),
                                                       QStringLiteral("namePrefix")});
    // Tested separately because integer() would otherwise quietly fall back to a single device.
    if (!r.has(QStringLiteral("count")))
        fail(path, QStringLiteral("missing key \"count\""));
    const int count = r.integer(QStringLiteral("count"), 1, MaxDevices, 1);
    // `devices` already holds the listed devices and those of earlier generators, so the limit
    // applies to the total.
    if (devices.size() + count > MaxDevices)
        fail(r.path(QStringLiteral("count")),
             QStringLiteral("%1 more devices would exceed the limit of %2").arg(count).arg(MaxDevices));
    const std::uint32_t firstIp =
        deviceAddress(r.path(QStringLiteral("firstIp")), r.requiredString(QStringLiteral("firstIp")));
    if (static_cast<std::uint64_t>(firstIp) + static_cast<std::uint64_t>(count) - 1 > LastUnicast)
        fail(r.path(QStringLiteral("count")), QStringLiteral("%1 addresses from %2 run past 223.255.255.255")
                                                  .arg(count)
                                                  .arg(ipv4Text(firstIp)));

    // Stays empty without "firstMac", which tells the loop to derive each MAC from the address.
    std::optional<std::uint64_t> firstMac;
    if (r.has(QStringLiteral("firstMac"))) {
        const MacAddress mac =
            macAddress(r.path(QStringLiteral("firstMac")), r.string(QStringLiteral("firstMac"), QString()));
        // Packs the six bytes into one number, first byte highest, so that counting up is plain
        // addition: 00-0A-FF-3C-41-9B becomes 0x000AFF3C419B. The check after it keeps the last
        // MAC within 48 bits.
        std::uint64_t v = 0;
        for (const std::uint8_t b : mac)
            v = (v << 8) | b;
        if (v + static_cast<std::uint64_t>(count) - 1 > 0xFFFFFFFFFFFFull)
            fail(r.path(QStringLiteral("count")),
                 QStringLiteral("%1 MAC addresses from %2 run past FF-FF-FF-FF-FF-FF")
                     .arg(count)
                     .arg(macText(mac)));
        firstMac = v;
    }
    const QString prefix = r.string(QStringLiteral("namePrefix"), QStringLiteral("SIM-"));
    // The width comes from the largest number, so all names of one generator are equally long. A
    // count of 12 gives SIM-0001 to SIM-0012; a count with five digits would widen every number to
    // five.
    const int digits = std::max(4, static_cast<int>(QString::number(count).size()));
    if (prefix.size() + digits > MaxTextField)
        fail(r.path(QStringLiteral("namePrefix")),
             QStringLiteral("%1 leaves no room for %2 digits in a 32-character name")
                 .arg(quoted(prefix))
                 .arg(digits));
    // The length has already passed the stricter test above; this call matters for refusing
    // characters that do not fit one byte.
    const QByteArray prefixBytes =
        ObjectReader::toSingleByte(r.path(QStringLiteral("namePrefix")), prefix, MaxTextField);

    // Read the template once; only address, MAC and name differ between the copies.
    DeviceProfile base;
    readBehaviour(r, base);
    // Remembered because the base has no name yet, so its nameLength is 0 both when the key is
    // absent and when the file asks for 0.
    const bool nameLengthGiven = r.has(QStringLiteral("nameLength"));
    for (int i = 0; i < count; ++i) {
        DeviceProfile d = base;
        d.ip = firstIp + static_cast<std::uint32_t>(i);
        if (firstMac) {
            const std::uint64_t v = *firstMac + static_cast<std::uint64_t>(i);
            for (int k = 0; k < 6; ++k)
                d.mac[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (5 - k)));
        } else {
            // Locally administered, derived from the address: unique within the range.
            d.mac = {0x02,
                     0x00,
                     static_cast<std::uint8_t>(d.ip >> 24),
                     static_cast<std::uint8_t>(d.ip >> 16),
                     static_cast<std::uint8_t>(d.ip >> 8),
                     static_cast<std::uint8_t>(d.ip)};
        }
        d.name = prefixBytes + QByteArray::number(i + 1).rightJustified(digits, '0');
        // Gives each copy the length of its own name, 8 for SIM-0001, unless the file fixed one
        // for all.
        if (!nameLengthGiven)
            d.nameLength = static_cast<std::uint8_t>(d.name.size());
        devices.append(d);
    }
}

// The order matters: the key scan relies on valid JSON, and it must work on the raw bytes because
// the parsed document no longer shows a repeated key.
SimConfig readConfig(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(QString(), QStringLiteral("not valid JSON at %1: %2")
                            .arg(lineAndColumn(bytes, parseError.offset), parseError.errorString()));
    if (!doc.isObject())
        fail(QString(),
             QStringLiteral("the file must hold one JSON object with \"devices\" and/or \"generate\""));
    DuplicateKeyScan(bytes).run();
    const ObjectReader r(doc.object(), QString(),
                         {QStringLiteral("seed"), QStringLiteral("devices"), QStringLiteral("generate")});
    SimConfig config;
    if (r.has(QStringLiteral("seed"))) {
        const QJsonValue v = r.value(QStringLiteral("seed"));
        // Too wide for integer(), so it is checked here. The upper bound is 2^53 - 1; beyond it a
        // double can no longer tell all neighbouring whole numbers apart, and the seed used could
        // differ from the one written.
        const double d = v.toDouble(-1.0);
        if (!v.isDouble() || d < 0 || d > 9007199254740991.0 || d != std::floor(d))
            fail(QStringLiteral("seed"), QStringLiteral("must be a whole number from 0 to 9007199254740991"));
        config.seed = static_cast<std::uint64_t>(d);
    }
    if (r.has(QStringLiteral("devices"))) {
        const QJsonValue v = r.value(QStringLiteral("devices"));
        if (!v.isArray())
            fail(QStringLiteral("devices"),
                 QStringLiteral("must be a list of devices, not %1").arg(typeName(v)));
        const QJsonArray list = v.toArray();
        // Tested before the loop, so an oversized list is refused without reading its entries.
        if (list.size() > MaxDevices)
            fail(QStringLiteral("devices"), QStringLiteral("more than %1 devices").arg(MaxDevices));
        for (qsizetype i = 0; i < list.size(); ++i)
            config.devices.append(readDevice(list.at(i), QStringLiteral("devices[%1]").arg(i)));
    }
    // Comes after "devices", so listed devices stand first in the result and count towards the
    // limit of each generator.
    if (r.has(QStringLiteral("generate"))) {
        const QJsonValue v = r.value(QStringLiteral("generate"));
        // One generator may stand alone or several in a list, and the paths follow:
        // "generate.count" or "generate[1].count". A value that is neither list nor object goes to
        // generateDevices(), which refuses it.
        if (v.isArray()) {
            const QJsonArray list = v.toArray();
            for (qsizetype i = 0; i < list.size(); ++i)
                generateDevices(list.at(i), QStringLiteral("generate[%1]").arg(i), config.devices);
        } else {
            generateDevices(v, QStringLiteral("generate"), config.devices);
        }
    }
    // Also catches a file whose lists are present but empty, which passes the checks above.
    if (config.devices.isEmpty())
        fail(QString(), QStringLiteral("the file describes no device: give \"devices\" or \"generate\""));
    return config;
}

} // namespace

// Returns either the whole content or an error with empty bytes. A file of exactly `limit` bytes
// is accepted.
DeviceFileBytes readDeviceFileBytes(const QString &path, qint64 limit)
{
    DeviceFileBytes result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = QStringLiteral("cannot read the device file: %1").arg(file.errorString());
        return result;
    }
    // A limit of whole mebibytes is named in MiB, 2097152 as "2 MiB"; other limits are given in
    // bytes.
    const QString tooLarge =
        limit % (1024 * 1024) == 0
            ? QStringLiteral("the device file is larger than %1 MiB").arg(limit / (1024 * 1024))
            : QStringLiteral("the device file is larger than %1 bytes").arg(limit);
    // A quick refusal before reading. Sequential sources such as pipes have no usable size, and a
    // file can grow after this test, so the loop below counts the bytes that really arrive.
    if (!file.isSequential() && file.size() > limit) {
        result.error = tooLarge;
        return result;
    }
    // One byte past the limit tells a file of exactly the limit from a larger one.
    constexpr qint64 Chunk = 1024 * 1024;
    // With a limit of 10 the first round asks for 11 bytes. If 10 come, the next round asks for
    // one more, gets none and returns them; if 11 come, the loop ends and the error after it
    // applies.
    while (result.bytes.size() <= limit) {
        const qint64 want = std::min<qint64>(Chunk, limit + 1 - result.bytes.size());
        const QByteArray chunk = file.read(want);
        // An empty read means either the end or a failure, and only error() tells them apart. On
        // failure the part already read is dropped, so a cut-off file is not parsed.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                result.bytes.clear();
                result.error = QStringLiteral("cannot read the device file: %1").arg(file.errorString());
            }
            return result;
        }
        result.bytes += chunk;
    }
    result.bytes.clear();
    result.error = tooLarge;
    return result;
}

// The configuration is assigned only when readConfig() returns, so after an error it is still the
// default one; callers should look at `error` first. Exceptions of other types, such as running
// out of memory, pass through.
DeviceFileResult parseDeviceFile(const QByteArray &bytes)
{
    DeviceFileResult result;
    try {
        result.config = readConfig(bytes);
    } catch (const FileError &e) {
        result.error = e.message;
    }
    return result;
}
