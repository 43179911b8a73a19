// A DiagnosticText message with any text: the lines the diagnostic window adds.
// Checked against the rule in words: runs of CR, LF and TAB separate lines and give
// no empty line, a line ends at a NUL, only the first 200 bytes count, the first line
// is whatever follows the 11-byte header (shown even when empty), an unterminated
// rest shows when it has text, and an empty line closes the block.
#include "downloadmode/downloadmodeprotocol.h"
#include "fuzzsupport.h"

#include <QList>

namespace {

bool isSeparator(char c)
{
    return c == '\r' || c == '\n' || c == '\t';
}

QString upToNul(const QByteArray &run)
{
    const qsizetype nul = run.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? run : run.left(nul));
}

// `text` is what follows the header within the 200 bytes that are read.
QStringList expectedLines(const QByteArray &text)
{
    QList<QByteArray> runs;
    bool terminated = true;
    qsizetype i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        runs.append(text.mid(i, end - i));
        terminated = end < text.size();
        i = end;
    }
    QStringList lines;
    // A separator straight after the header ends a first line that holds nothing.
    const bool emptyFirstLine = !text.isEmpty() && isSeparator(text[0]);
    if (emptyFirstLine)
        lines.append(QString());
    for (qsizetype k = 0; k < runs.size(); ++k) {
        const QString line = upToNul(runs[k]);
        const bool isRest = k == runs.size() - 1 && !terminated;
        if (isRest && line.isEmpty())
            continue;
        lines.append(line);
    }
    lines.append(QString());
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QByteArray text = in.rest();
    const QByteArray datagram = QByteArrayLiteral("QuorixWire\xa2") + text;

    const QStringList lines = DiagnosticTextLines(datagram);
    FUZZ_CHECK(!lines.isEmpty() && lines.last().isEmpty());
    for (const QString &line : lines) {
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')) &&
                   !line.contains(QLatin1Char('\t')) && !line.contains(QChar(u'\0')));
    }
    FUZZ_CHECK(lines == expectedLines(text.left(200 - 11)));
    // Nothing after byte 200 plays a part.
    if (datagram.size() >= 200)
        FUZZ_CHECK(DiagnosticTextLines(datagram.left(200) + QByteArrayLiteral("\r\nlate\r\n")) == lines);
    return 0;
}
