// Targets as users type them: addresses, MACs, --from files and standard input, CSV
// batch lines and --match patterns.
#include "cli/targets.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>

using namespace Apctl;

// Each slot ending in _data fills a table of rows, and Qt Test then runs the slot of the same name
// once per row. The column names given to addColumn() must match the QFETCH variables in name and
// type, or the test aborts at run time.
class TestTargets : public QObject
{
    Q_OBJECT

private slots:
    void plainDottedDecimal_data();
    void plainDottedDecimal();
    void macTexts_data();
    void macTexts();
    void sameDeviceNamedTwoWays();
    void csvLine_data();
    void csvLine();
    void assignmentLines_data();
    void assignmentLines();
    void targetLinesFromStandardInput();
    void sourceFromAFifoAndLimits();
    void glob_data();
    void glob();
};

// The refused rows are mostly spellings that common address parsers accept, sometimes as a
// different address. Refusing them means a target cannot quietly turn into another device.
void TestTargets::plainDottedDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plain");

    QTest::addRow("plain") << "10.99.0.5" << true;
    QTest::addRow("zeros") << "0.0.0.0" << true;
    QTest::addRow("all 255") << "255.255.255.255" << true;
    QTest::addRow("leading zero, octal to the window") << "10.99.0.033" << false;
    QTest::addRow("leading zero in the first part") << "010.1.1.1" << false;
    QTest::addRow("two zeros") << "10.0.00.1" << false;
    QTest::addRow("hex part") << "0x0a.1.1.1" << false;
    QTest::addRow("three parts") << "10.99.1" << false;
    // 167772161 is 0x0A000001, which those rules read as 10.0.0.1.
    QTest::addRow("one number") << "167772161" << false;
    QTest::addRow("five parts") << "10.1.1.1.1" << false;
    QTest::addRow("256") << "10.1.1.256" << false;
    // QString::toInt() accepts a leading plus and surrounding blanks, so a conversion alone would
    // let this row and the next one through; the characters themselves have to be checked.
    QTest::addRow("sign") << "10.1.1.+1" << false;
    QTest::addRow("blank") << "10.1.1. 1" << false;
    QTest::addRow("empty part") << "10..1.1" << false;
    QTest::addRow("trailing dot") << "10.1.1.1." << false;
    QTest::addRow("four digits") << "10.1.1.0001" << false;
    // The two bytes are the UTF-8 form of U+0661, a digit one by Unicode and for QChar::isDigit(),
    // but not an ASCII digit.
    QTest::addRow("Arabic-Indic digits") << QString::fromUtf8("10.1.1.\xd9\xa1") << false;
}

void TestTargets::plainDottedDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, plain);
    QCOMPARE(isPlainDottedDecimal(text), plain);
    // None of the refused texts may slip through as some other kind of target, so parseTarget()
    // has to agree with the address check on every row.
    QCOMPARE(parseTarget(text).has_value(), plain);
}

// Both separators are accepted, but a text has to keep to one of them, with two hex digits in each
// of the six parts.
void TestTargets::macTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // empty: refused

    QTest::addRow("list form") << "00-0A-FF-3C-41-9B" << QByteArray::fromHex("000aff3c419b");
    QTest::addRow("colons, lower case") << "00:0a:ff:3c:41:9b" << QByteArray::fromHex("000aff3c419b");
    QTest::addRow("mixed separators") << "00-0A:FF-3C-41-9B" << QByteArray();
    QTest::addRow("no separators") << "000AFF3C419B" << QByteArray();
    // As with addresses, a numeric conversion in base 16 would take "+B" as 11, and the blank in
    // the next row likewise.
    QTest::addRow("a sign inside a pair") << "00-0A-FF-3C-41-+B" << QByteArray();
    QTest::addRow("a blank inside a pair") << "00-0A-FF-3C-41- B" << QByteArray();
    QTest::addRow("not hex") << "00-0A-FF-3C-41-9G" << QByteArray();
    QTest::addRow("too long") << "00-0A-FF-3C-41-9B-" << QByteArray();
}

void TestTargets::macTexts()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const auto mac = parseMacText(text);
    // An empty byte array marks a row that must be refused; returning here keeps the dereference
    // below to rows that hold a value.
    if (bytes.isEmpty()) {
        QVERIFY(!mac);
        return;
    }
    QVERIFY(mac);
    QCOMPARE(*mac, bytes);
}

// sameAs() has to look at the parsed address and not at the typed text: case and separators differ
// between the first two, while the third differs only in its last byte, 9b against 9c.
void TestTargets::sameDeviceNamedTwoWays()
{
    const auto dashes = parseTarget(QStringLiteral("00-0A-FF-3C-41-9B"));
    const auto colons = parseTarget(QStringLiteral("00:0a:ff:3c:41:9b"));
    const auto other = parseTarget(QStringLiteral("00:0a:ff:3c:41:9c"));
    const auto ip = parseTarget(QStringLiteral("10.0.0.1"));
    // The checks below dereference these results, so a failed parse must end the test here.
    QVERIFY(dashes && colons && other && ip);
    QCOMPARE(dashes->kind, Target::Kind::Mac);
    QVERIFY(dashes->sameAs(*colons));
    QVERIFY(!dashes->sameAs(*other));
    QVERIFY(!dashes->sameAs(*ip));
    QVERIFY(ip->sameAs(*parseTarget(QStringLiteral("10.0.0.1"))));
}

void TestTargets::csvLine_data()
{
    QTest::addColumn<QString>("line");
    // No input row contains "|", so the joined text is unambiguous: ",," gives three empty fields
    // and therefore "||".
    QTest::addColumn<QString>("fields"); // joined by "|"; "REFUSED" for none

    QTest::addRow("plain") << "a,b,c"
                           << "a|b|c";
    QTest::addRow("empty fields") << ",,"
                                  << "||";
    QTest::addRow("quoted comma") << "\"a,b\",c"
                                  << "a,b|c";
    // Inside quotes a doubled quote stands for one quote; the third in a row after "hi" is the one
    // that closes the field.
    QTest::addRow("doubled quote") << "\"say \"\"hi\"\"\",x"
                                   << "say \"hi\"|x";
    QTest::addRow("unclosed quote") << "\"abc,d"
                                    << "REFUSED";
    QTest::addRow("text after a closing quote") << "\"ab\"c,d"
                                                << "REFUSED";
    // A quote may only open a field at its very start; anywhere else in an unquoted field the line
    // is refused.
    QTest::addRow("quote inside a plain field") << "a\"b,c"
                                                << "REFUSED";
}

void TestTargets::csvLine()
{
    QFETCH(QString, line);
    QFETCH(QString, fields);
    const auto split = splitCsvLine(line);
    // value_or() turns an unexpected refusal into an empty string, which matches no accepted row,
    // so it is reported as a mismatch and no empty optional is read.
    if (fields == QLatin1String("REFUSED"))
        QVERIFY(!split);
    else
        QCOMPARE(split.value_or(QStringList()).join(QLatin1Char('|')), fields);
}

void TestTargets::assignmentLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read"); // "target ip/mask/gateway origin" each, joined by "|"
    QTest::addColumn<QString>("problem");

    QTest::addRow("header, CRLF, comment and blank line")
        << "MAC,IP,Mask,Gateway\r\n# lobby\r\n\r\n00-0A-FF-3C-41-01,10.99.0.50,255.255.0.0,10.99.0.254\r\n"
           "10.99.0.2, 10.99.0.51 ,255.255.0.0,0.0.0.0\r\n"
        << "00-0A-FF-3C-41-01 10.99.0.50/255.255.0.0/10.99.0.254 hosts.csv:4|"
           "10.99.0.2 10.99.0.51/255.255.0.0/0.0.0.0 hosts.csv:5"
        << QString();
    // Without a header the first line is already data. The target keeps the text as it was typed,
    // in lower case with colons.
    QTest::addRow("no header, quoted fields")
        << "\"00:0a:ff:3c:41:01\",\"10.99.0.50\",255.255.0.0,10.99.0.254\n"
        << "00:0a:ff:3c:41:01 10.99.0.50/255.255.0.0/10.99.0.254 hosts.csv:1" << QString();
    QTest::addRow("a header further down is a bad line")
        << "00-0A-FF-3C-41-01,10.99.0.50,255.255.0.0,10.99.0.254\nmac,ip,mask,gateway\n"
        << QString()
        << "hosts.csv:2: 'mac' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no "
           "leading zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as "
           "name:AP-Lobby)";
    QTest::addRow("three fields") << "00-0A-FF-3C-41-01,10.99.0.50,255.255.0.0\n"
                                  << QString() << "hosts.csv:1: 3 fields; a line is MAC,IP,MASK,GATEWAY";
    QTest::addRow("a misspelt MAC")
        << "00-0A-FF-3C-41-0G,10.99.0.50,255.255.0.0,10.99.0.254\n"
        << QString()
        << "hosts.csv:1: '00-0A-FF-3C-41-0G' is neither a device's IP address (plain "
           "dotted decimal such as 10.99.0.5, no leading zeros) nor a MAC address "
           "(such as 00-0A-FF-3C-41-9B) nor name: and its name (such as name:AP-Lobby)";
    // The quoted field does not run on into a following line; it ends as an error on the line
    // where it was opened.
    QTest::addRow("unclosed quote") << "\"00-0A-FF-3C-41-01,10.99.0.50,255.255.0.0,10.99.0.254\n"
                                    << QString()
                                    << "hosts.csv:1: not a CSV line (an unclosed or misplaced quote)";
}

// Goes through a real file, so reading, line splitting and parsing are tested together.
void TestTargets::assignmentLines()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hosts.csv"));
    {
        // The inner scope closes the file, which flushes it before it is read back.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    TargetSource source = readTargetSource(path, nullptr);
    QCOMPARE(source.problem, QString());
    // The temporary folder has a different path on each run. Origins and messages start with the
    // source's name, so a fixed one makes them comparable.
    source.name = QStringLiteral("hosts.csv");
    const TargetLines lines = parseAssignmentLines(source);
    QCOMPARE(lines.problem, problem);
    QStringList got;
    for (const StaticAssignment &a : lines.assignments)
        got << QStringLiteral("%1 %2/%3/%4 %5").arg(a.target.text, a.ip, a.mask, a.gateway, a.origin);
    QCOMPARE(got.join(QLatin1Char('|')), read);
}

// The name "-" selects the device passed in instead of a file. Blanks around a target, a comment,
// an empty line and a last line without a line end must all be coped with, leaving three targets.
void TestTargets::targetLinesFromStandardInput()
{
    QBuffer input;
    input.setData("10.99.0.1\n  00-0A-FF-3C-41-02  \n# spare\n\n10.99.0.3");
    QVERIFY(input.open(QIODevice::ReadOnly));
    const TargetSource source = readTargetSource(QStringLiteral("-"), &input);
    QCOMPARE(source.name, QStringLiteral("standard input"));
    const TargetLines lines = parseTargetLines(source);
    QCOMPARE(lines.problem, QString());
    QCOMPARE(lines.targets.size(), 3);
    QCOMPARE(lines.targets[1].kind, Target::Kind::Mac);
    QCOMPARE(lines.targets[2].ip, QStringLiteral("10.99.0.3"));

    QBuffer bad;
    bad.setData("10.99.0.1\n10.99.0.033\n");
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QVERIFY(parseTargetLines(readTargetSource(QStringLiteral("-"), &bad))
                .problem.startsWith(QStringLiteral("standard input:2: '10.99.0.033' is neither")));
    QCOMPARE(readTargetSource(QStringLiteral("-"), nullptr).problem,
             QStringLiteral("standard input cannot be read"));
}

void TestTargets::sourceFromAFifoAndLimits()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A FIFO has no size: it is read to its end, as a shell's <(...) gives it.
    const QString fifo = dir.filePath(QStringLiteral("targets.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray many;
    // The last part runs from 2 to 201, so all 200 addresses are valid and distinct.
    for (int i = 1; i <= 200; ++i)
        many += "10.99.1." + QByteArray::number(i % 250 + 1) + '\n';
    // Opening a FIFO waits until the other end is opened too, so the writer needs its own thread.
    // Flushing every 100 bytes cuts lines in the middle, and the reader must join the pieces: the
    // first nine lines end at byte 91 and the tenth at 102, so the first cut falls inside the
    // tenth.
    std::thread writer([&] {
        QFile f(fifo);
        if (f.open(QIODevice::WriteOnly))
            for (qsizetype at = 0; at < many.size(); at += 100)
                f.write(many.mid(at, 100)), f.flush();
    });
    const TargetSource fromFifo = readTargetSource(fifo, nullptr);
    // Joined before any check, because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable terminates the program.
    writer.join();
    QCOMPARE(fromFifo.problem, QString());
    QCOMPARE(fromFifo.lines.size(), 200);

    QCOMPARE(readTargetSource(dir.path(), nullptr).problem,
             QStringLiteral("%1 is a folder, not a file of targets").arg(dir.path()));
    QVERIFY(readTargetSource(dir.filePath(QStringLiteral("missing")), nullptr)
                .problem.startsWith(QStringLiteral("cannot read ")));
    QBuffer huge;
    // One byte over the limit, which is 4,194,304 bytes. The content is only line ends, so the
    // size in bytes decides and not the number of targets.
    huge.setData(QByteArray(4 * 1024 * 1024 + 1, '\n'));
    QVERIFY(huge.open(QIODevice::ReadOnly));
    QCOMPARE(readTargetSource(QStringLiteral("-"), &huge).problem,
             QStringLiteral("standard input is larger than 4 MiB"));
}

// A pattern has to cover the whole text, is case-sensitive and gives a slash no special role,
// unlike matching of file paths.
void TestTargets::glob_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");

    QTest::addRow("star prefix") << "AP-*"
                                 << "AP-Lobby" << true;
    QTest::addRow("star is not a substring search") << "Lobby"
                                                    << "AP-Lobby" << false;
    QTest::addRow("star in the middle") << "AP-*-2"
                                        << "AP-Floor-2" << true;
    QTest::addRow("star over a slash") << "AP*"
                                       << "AP/1" << true;
    QTest::addRow("question mark") << "AP-?"
                                   << "AP-1" << true;
    QTest::addRow("question mark wants one") << "AP-?"
                                             << "AP-" << false;
    QTest::addRow("set") << "AP-[12]"
                         << "AP-2" << true;
    QTest::addRow("range") << "AP-[0-9][0-9]"
                           << "AP-42" << true;
    QTest::addRow("negated set") << "AP-[!0-9]"
                                 << "AP-7" << false;
    QTest::addRow("case matters") << "ap-*"
                                  << "AP-1" << false;
    // In the source the backslash is doubled; the pattern itself is AP\* and matches only a real
    // star.
    QTest::addRow("escaped star") << "AP\\*"
                                  << "AP*" << true;
    QTest::addRow("escaped star is literal") << "AP\\*"
                                             << "APx" << false;
    // With no closing bracket there is no set, so the bracket stands for itself.
    QTest::addRow("unclosed bracket literal") << "AP["
                                              << "AP[" << true;
    QTest::addRow("empty pattern, empty text") << ""
                                               << "" << true;
    QTest::addRow("stars only") << "***"
                                << "anything" << true;
    // The text has no b, so the match must fail. A matcher that retries every star recursively
    // would try each way of placing the five a's before giving up; this row guards against that
    // growth.
    QTest::addRow("many stars, no match") << "*a*a*a*a*a*b"
                                          << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" << false;
}

void TestTargets::glob()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    // Both arguments are QStrings, so swapping them would still compile; the pattern comes first.
    QCOMPARE(globMatch(pattern, text), matches);
}

// Sets up a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTargets)
#include "tst_targets.moc"
