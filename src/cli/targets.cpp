#include "targets.h"

#include "platform/ipv4text.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>

namespace Apctl {

namespace {

// Inclusive: 4194304 bytes are accepted, one more is refused.
constexpr qint64 MaxSourceBytes = 4 * 1024 * 1024;

// `index` counts from 0 and the message from 1, so index 3 of hosts.csv reads "hosts.csv:4: ...".
QString located(const TargetSource &source, qsizetype index, const QString &problem)
{
    return QStringLiteral("%1:%2: %3").arg(source.name).arg(index + 1).arg(problem);
}

// Up to one byte more than the limit, so that a larger source shows as too large. A
// pipe or a FIFO delivers in pieces; read until its end.
QByteArray readBounded(QIODevice &device)
{
    QByteArray bytes;
    while (bytes.size() <= MaxSourceBytes) {
        // Asks for what is left plus one byte. At exactly the limit that is a single byte, which
        // tells a full source from one that is too large.
        const QByteArray piece = device.read(MaxSourceBytes + 1 - bytes.size());
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    return bytes;
}

// A refused source yields no target at all.
TargetLines refused(const QString &problem)
{
    TargetLines result;
    result.problem = problem;
    return result;
}

bool skipped(const QString &line)
{
    // Trimmed first, so an indented "#" also starts a comment. A "#" after a target does not; it
    // stays part of the text.
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

// Matches pattern[p..] against text[t..]; `*` backtracks over the shortest runs first.
bool globFrom(const QString &pattern, qsizetype p, const QString &text, qsizetype t)
{
    while (p < pattern.size()) {
        const QChar c = pattern[p];
        if (c == QLatin1Char('*')) {
            // A run of stars means the same as one, and folding it saves a nested round of
            // backtracking for each extra star.
            while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
                ++p;
            if (p == pattern.size())
                return true;
            // The recursive call settles the whole rest of the pattern, so its answer is final.
            // For "a*c" on "abcbc" the rest "c" fits at 2 but leaves text over; it fits again at
            // 4, where the text ends, and the match succeeds.
            for (qsizetype from = t; from <= text.size(); ++from)
                if (globFrom(pattern, p, text, from))
                    return true;
            return false;
        }
        // What follows takes exactly one character of the text, so this check also guards each
        // text[t] below.
        if (t >= text.size())
            return false;
        if (c == QLatin1Char('?')) {
            ++p;
            ++t;
            continue;
        }
        if (c == QLatin1Char('[')) {
            qsizetype q = p + 1;
            const bool negate =
                q < pattern.size() && (pattern[q] == QLatin1Char('!') || pattern[q] == QLatin1Char('^'));
            if (negate)
                ++q;
            bool matched = false;
            bool closed = false;
            bool first = true;
            while (q < pattern.size()) {
                // A "]" directly after "[" or "[!" is a member of the set, not its end: "[]a]"
                // matches "]" or "a".
                if (pattern[q] == QLatin1Char(']') && !first) {
                    closed = true;
                    break;
                }
                first = false;
                QChar low = pattern[q];
                if (low == QLatin1Char('\\') && q + 1 < pattern.size())
                    low = pattern[++q];
                QChar high = low;
                // A "-" just before the closing "]" is no range: "[a-]" matches "a" or "-".
                // Otherwise q moves to the upper bound, and both bounds belong to the range.
                if (q + 2 < pattern.size() && pattern[q + 1] == QLatin1Char('-') &&
                    pattern[q + 2] != QLatin1Char(']')) {
                    high = pattern[q + 2];
                    q += 2;
                }
                if (text[t] >= low && text[t] <= high)
                    matched = true;
                ++q;
            }
            if (closed) {
                // Equal flags mean a miss: a member of a negated set, or a character that a plain
                // set lacks. "[!x]" on "x" has both true and fails.
                if (matched == negate)
                    return false;
                p = q + 1;
                ++t;
                continue;
            }
            // An unclosed "[" stands for itself.
        }
        // A backslash at the very end of the pattern has nothing to escape and stands for itself.
        QChar literal = c;
        if (c == QLatin1Char('\\') && p + 1 < pattern.size())
            literal = pattern[++p];
        if (text[t] != literal)
            return false;
        ++p;
        ++t;
    }
    // The pattern is used up; text left over means no match, since the whole text has to fit.
    return t == text.size();
}

} // namespace

bool isPlainDottedDecimal(const QString &text)
{
    // Dotted decimal without a leading zero, which the inet_addr reading would take as octal.
    if (!isDottedIpv4(text))
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    return std::none_of(parts.cbegin(), parts.cend(),
                        [](const QString &part) { return part.size() > 1 && part[0] == QLatin1Char('0'); });
}

std::optional<QByteArray> parseMacText(const QString &text)
{
    if (text.size() != 17)
        return std::nullopt;
    const QChar separator = text[2];
    if (separator != QLatin1Char('-') && separator != QLatin1Char(':'))
        return std::nullopt;
    QByteArray mac(6, '\0');
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && text[3 * i - 1] != separator)
            return std::nullopt;
        const QString pair = text.mid(3 * i, 2);
        bool ok = false;
        const uint value = pair.toUInt(&ok, 16);
        // toUInt would take a sign or blank; a pair is two hex digits and nothing else.
        const auto isHex = [](QChar c) { return QStringLiteral("0123456789abcdefABCDEF").contains(c); };
        if (!ok || !isHex(pair[0]) || !isHex(pair[1]))
            return std::nullopt;
        mac[i] = static_cast<char>(value);
    }
    return mac;
}

std::optional<Target> parseTarget(const QString &text)
{
    Target target;
    target.text = text;
    if (isPlainDottedDecimal(text)) {
        target.kind = Target::Kind::Ip;
        target.ip = text;
        return target;
    }
    if (const auto mac = parseMacText(text)) {
        target.kind = Target::Kind::Mac;
        target.mac = *mac;
        return target;
    }
    const QString prefix = QStringLiteral("name:");
    if (text.startsWith(prefix) && text.size() > prefix.size()) {
        target.kind = Target::Kind::Name;
        target.name = text.mid(prefix.size());
        return target;
    }
    return std::nullopt;
}

QString targetProblem(const QString &text)
{
    return QStringLiteral(
               "'%1' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no "
               "leading zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name "
               "(such as name:AP-Lobby)")
        .arg(text);
}

// Callers must look at `problem` before `lines`, which is empty after a failure. `name` is set in
// either case, as the messages of the parsers begin with it.
TargetSource readTargetSource(const QString &path, QIODevice *input)
{
    TargetSource source;
    QByteArray bytes;
    if (path == QLatin1String("-")) {
        source.name = QStringLiteral("standard input");
        if (!input) {
            source.problem = QStringLiteral("standard input cannot be read");
            return source;
        }
        bytes = readBounded(*input);
    } else {
        source.name = path;
        const QFileInfo info(path);
        if (info.isDir()) {
            source.problem = QStringLiteral("%1 is a folder, not a file of targets").arg(path);
            return source;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            source.problem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return source;
        }
        // A FIFO or a device has no size; read no more than the limit from either.
        bytes = readBounded(file);
    }
    if (bytes.size() > MaxSourceBytes) {
        source.problem = QStringLiteral("%1 is larger than 4 MiB").arg(source.name);
        return source;
    }
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    source.lines = text.split(QLatin1Char('\n'));
    // A final line end leaves one empty piece: "a\nb\n" splits into three. Only that one is
    // dropped, so line numbers stay right, and an empty file has no lines.
    if (!source.lines.isEmpty() && source.lines.last().isEmpty())
        source.lines.removeLast();
    return source;
}

TargetLines parseTargetLines(const TargetSource &source)
{
    TargetLines result;
    for (qsizetype i = 0; i < source.lines.size(); ++i) {
        if (skipped(source.lines[i]))
            continue;
        const QString text = source.lines[i].trimmed();
        const auto target = parseTarget(text);
        if (!target) {
            return refused(located(source, i, targetProblem(text)));
        }
        result.targets.append(*target);
    }
    return result;
}

TargetLines parseAssignmentLines(const TargetSource &source)
{
    TargetLines result;
    bool first = true;
    for (qsizetype i = 0; i < source.lines.size(); ++i) {
        if (skipped(source.lines[i]))
            continue;
        // Split before trimming, so blanks inside quotes cannot shift a field. A blank in front of
        // an opening quote makes the line invalid, because the field then counts as unquoted.
        const auto fields = splitCsvLine(source.lines[i]);
        if (!fields) {
            return refused(
                located(source, i, QStringLiteral("not a CSV line (an unclosed or misplaced quote)")));
        }
        QStringList f;
        for (const QString &field : *fields)
            f.append(field.trimmed());
        // Accepted only as the first line that is neither blank nor a comment. Further down the
        // same words are refused, as "mac" is no target.
        const bool header = first && f.size() == 4 &&
                            (f[0].compare(QLatin1String("mac"), Qt::CaseInsensitive) == 0 ||
                             f[0].compare(QLatin1String("target"), Qt::CaseInsensitive) == 0) &&
                            f[1].compare(QLatin1String("ip"), Qt::CaseInsensitive) == 0 &&
                            f[2].compare(QLatin1String("mask"), Qt::CaseInsensitive) == 0 &&
                            f[3].compare(QLatin1String("gateway"), Qt::CaseInsensitive) == 0;
        first = false;
        if (header)
            continue;
        if (f.size() != 4) {
            return refused(
                located(source, i, QStringLiteral("%1 fields; a line is MAC,IP,MASK,GATEWAY").arg(f.size())));
        }
        const auto target = parseTarget(f[0]);
        if (!target) {
            return refused(located(source, i, targetProblem(f[0])));
        }
        // Only the target has been checked by now; address, mask and gateway are passed on as
        // text.
        result.assignments.append(
            {*target, f[1], f[2], f[3], QStringLiteral("%1:%2").arg(source.name).arg(i + 1)});
    }
    return result;
}

// Each round reads one field and stops at a comma or the end. The line a,"b,c", gives three
// fields: a, then b,c and an empty one, because a comma at the end opens another field.
std::optional<QStringList> splitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        field.clear();
        if (i < n && line[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == QLatin1Char('"')) {
                    // Two quotes inside a quoted field stand for one, so "a""b" reads as a"b; a
                    // single one closes the field.
                    if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (!closed || (i < n && line[i] != QLatin1Char(',')))
                return std::nullopt;
        } else {
            while (i < n && line[i] != QLatin1Char(',')) {
                if (line[i] == QLatin1Char('"'))
                    return std::nullopt;
                field += line[i++];
            }
        }
        fields.append(field);
        if (i >= n)
            return fields;
        ++i; // the comma
    }
}

bool globMatch(const QString &pattern, const QString &text)
{
    return globFrom(pattern, 0, text, 0);
}

} // namespace Apctl
