/*
 * Feeds whole command lines, written as plain text rows, through parseCommandLine() and checks
 * what comes out, then checks that the help texts, the manual, the man page and the bash
 * completion agree. An accepted row travels from its text through words() and the parser to
 * summary(), which flattens the resulting Invocation into one comparable string; a refused row
 * must give no invocation but an exact error and help topic. The help tests share one table of
 * topics and read the documentation from the source tree, so a change to an option or help text
 * usually has to be made there too.
 */
#include "cli/commandline.h"
#include "cli/helptexts.h"
#include "platform/ipv4text.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Apctl;

namespace {

// Words split at blanks; '' stands for an empty word.
QStringList words(const char *line)
{
    // Skipping empty parts makes an empty line an empty list, which is how the "nothing" row tests
    // a call without arguments. There is no other quoting: 'AP-*' reaches the parser with its
    // quotes still on it.
    QStringList split = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The loop takes references so that the placeholder is emptied in place. It has to run after
    // the split, since an empty word put in earlier would have been dropped there.
    for (QString &word : split)
        if (word == QLatin1String("''"))
            word.clear();
    return split;
}

// The parts of an invocation that a row checks, as one comparable text.
QString summary(const Invocation &i)
{
    // The parts are appended in a fixed order that has nothing to do with the order typed, so an
    // expected text must follow the order below. Most fields add nothing while they hold their
    // default, which keeps the rows short but also means that an unexpected part makes the
    // comparison fail.
    QStringList parts;
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when Command grows. Without its own case a new command would give a summary that lacks the
    // command word.
    switch (i.command) {
    case Command::Help:
        parts << QStringLiteral("help[%1]").arg(i.topic);
        break;
    case Command::Version:
        parts << QStringLiteral("version");
        break;
    case Command::Discover:
        parts << QStringLiteral("discover");
        break;
    case Command::SetIp:
        parts << QStringLiteral("set-ip");
        break;
    case Command::Dhcp:
        parts << QStringLiteral("dhcp");
        break;
    case Command::Upgrade:
        parts << QStringLiteral("upgrade");
        break;
    case Command::DownloadModeSetIp:
        parts << QStringLiteral("dm-set-ip");
        break;
    case Command::DownloadModeDiag:
        parts << QStringLiteral("dm-diag");
        break;
    }
    if (!i.adapters.isEmpty())
        parts << QStringLiteral("adapters=") + i.adapters.join(QLatin1Char(','));
    // The wait is printed for all commands, even help and version, which is why their rows also
    // end in or contain wait=3. A whole number of seconds prints without decimals, and 0.5 prints
    // as 0.5.
    parts << QStringLiteral("wait=%1").arg(i.waitSeconds);
    // JSON is read from its own flag and not from the format field, so the rows with --format json
    // also prove that the parser sets this flag for that spelling.
    if (i.json)
        parts << QStringLiteral("json");
    // CSV is the one format named here; text leaves no trace, so "--format text" and no --format
    // at all give the same summary.
    if (i.format == OutputFormat::Csv)
        parts << QStringLiteral("csv");
    // Dashes are the silent case, so the --mac-format=dash row proves that the value is accepted
    // and does not turn into colons.
    if (i.macFormat == MacFormat::Colon)
        parts << QStringLiteral("colon");
    // The interval and the forget time appear just with --watch, in that order: watch=10/45 is a
    // search interval of 10 seconds and a device forgotten after 45.
    if (i.watch)
        parts << QStringLiteral("watch=%1/%2").arg(i.intervalSeconds).arg(i.forgetSeconds);
    if (i.quiet)
        parts << QStringLiteral("quiet");
    if (i.verbose)
        parts << QStringLiteral("verbose");
    // Targets keep their order and their repeats. The prefix shows how the parser classified the
    // word, and toHex() writes a MAC in lower case without separators, so 00-0A-FF-3C-41-9B and
    // 00:0a:ff:3c:41:9b both read mac:000aff3c419b.
    if (!i.targets.isEmpty()) {
        QStringList targets;
        for (const Target &t : i.targets)
            targets << (t.kind == Target::Kind::Mac
                            ? QStringLiteral("mac:") + QString::fromLatin1(t.mac.toHex())
                        : t.kind == Target::Kind::Name ? QStringLiteral("name:") + t.name
                                                       : QStringLiteral("ip:") + t.ip);
        parts << QStringLiteral("targets=") + targets.join(QLatin1Char(','));
    }
    if (!i.fromPath.isEmpty())
        parts << QStringLiteral("from=") + i.fromPath;
    if (i.all)
        parts << QStringLiteral("all");
    if (i.dryRun)
        parts << QStringLiteral("dry-run");
    if (!i.match.isEmpty())
        parts << QStringLiteral("match=") + i.match;
    if (!i.ip.isEmpty() || !i.mask.isEmpty() || !i.gateway.isEmpty())
        parts << QStringLiteral("addr=%1/%2/%3").arg(i.ip, i.mask, i.gateway);
    // The default is left out, so rows that say nothing of --parallel stay valid when
    // DefaultParallelUploads changes, as long as it does not become one of the values tested
    // explicitly, 1 or 150.
    if (i.parallel != DefaultParallelUploads)
        parts << QStringLiteral("parallel=%1").arg(i.parallel);
    if (!i.imagePath.isEmpty())
        parts << QStringLiteral("image=") + i.imagePath;
    if (!i.address.isEmpty())
        parts << QStringLiteral("address=") + i.address;
    // Zero stands for "not given" here, which fits the parser's rule that --listen must be greater
    // than 0.
    if (i.listenSeconds > 0)
        parts << QStringLiteral("listen=%1").arg(i.listenSeconds);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots in the order declared and calls the slot named like a test plus
// _data first to fill its table. A renamed test must therefore take its _data slot along, and the
// column names and types there must match the QFETCH lines.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void addressFieldTexts_data();
    void addressFieldTexts();
    void everyCommandHasItsOwnHelp_data();
    void everyCommandHasItsOwnHelp();
    // Shares the topic table with the help test, so a new topic added there is checked against the
    // manual as well. The second column, start, goes unused in this test.
    void manualCarriesEachHelpText_data() { everyCommandHasItsOwnHelp_data(); }
    void manualCarriesEachHelpText();
    void manPageAndCompletionNameEveryOption_data() { everyCommandHasItsOwnHelp_data(); }
    void manPageAndCompletionNameEveryOption();
};

// Rows of command lines that must parse. The expected column is written in the form and order of
// summary(), so a new field of Invocation is not tested until summary() prints it.
void TestCommandLine::accepted_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::addRow("discover, defaults") << "discover"
                                        << "discover wait=3";
    // A repeated adapter keeps the place of its first mention: eth1, eth0, eth1 becomes eth1,eth0.
    // The row also mixes the two ways to give a value, as the next word and after an equals sign.
    QTest::addRow("discover, adapters in order, repeats dropped")
        << "discover --adapter eth1 --adapter=eth0 --adapter eth1 --wait 0.5 --json"
        << "discover adapters=eth1,eth0 wait=0.5 json";
    // The lower limit itself is allowed; 0.09 is refused in refused_data().
    QTest::addRow("discover, the shortest wait") << "discover --wait 0.1"
                                                 << "discover wait=0.1";
    QTest::addRow("discover --format json") << "discover --format json"
                                            << "discover wait=3 json";
    QTest::addRow("discover --format=csv") << "discover --format=csv"
                                           << "discover wait=3 csv";
    QTest::addRow("discover --format text") << "discover --format text --wait 1"
                                            << "discover wait=1";
    // Saying the same thing in two ways is accepted, whereas --json with --format csv is refused
    // as a contradiction.
    QTest::addRow("discover --json with --format json") << "discover --json --format json"
                                                        << "discover wait=3 json";
    QTest::addRow("-V is --version") << "-V"
                                     << "version wait=3";
    QTest::addRow("-q anywhere") << "discover -q --wait 1"
                                 << "discover wait=1 quiet";
    QTest::addRow("--verbose before the command") << "--verbose dhcp 10.99.0.5"
                                                  << "dhcp wait=3 verbose targets=ip:10.99.0.5";
    // After -- nothing is read as an option, so -v becomes the first argument, which for upgrade
    // is the image, and the verbose flag stays off.
    QTest::addRow("-v after --- is an argument") << "upgrade -- -v 10.99.0.5"
                                                 << "upgrade wait=3 targets=ip:10.99.0.5 image=-v";
    QTest::addRow("discover --mac-format colon") << "discover --mac-format colon"
                                                 << "discover wait=3 colon";
    QTest::addRow("discover --mac-format=dash") << "discover --mac-format=dash --json"
                                                << "discover wait=3 json";
    QTest::addRow("discover --watch, defaults") << "discover --watch"
                                                << "discover wait=3 watch=10/45";
    // Equal times are the limit case: forgetting may not be shorter than the interval, but 0.5
    // against 0.5 passes.
    QTest::addRow("discover --watch, JSON lines") << "discover --watch --json --interval 0.5 --forget=0.5"
                                                  << "discover wait=3 json watch=0.5/0.5";
    // The device may stand between the options, since an option takes just its own value and
    // leaves the next word as an argument.
    QTest::addRow("set-ip, options before and after the MAC")
        << "set-ip --ip 10.99.0.50 00-0A-FF-3C-41-9B --mask 255.255.0.0 --gateway=10.99.0.254"
        << "set-ip wait=3 targets=mac:000aff3c419b addr=10.99.0.50/255.255.0.0/10.99.0.254";
    QTest::addRow("set-ip, colons and lower case, one adapter")
        << "set-ip 00:0a:ff:3c:41:9b --ip 1.2.3.4 --mask 255.0.0.0 --gateway 0.0.0.0 --adapter eth0 --wait 10"
        << "set-ip adapters=eth0 wait=10 targets=mac:000aff3c419b addr=1.2.3.4/255.0.0.0/0.0.0.0";
    // The parser does not judge these address texts: 010 keeps its leading zero and even the
    // gateway x gets through. Code that uses the three fields cannot take them for valid addresses
    // just because the line parsed.
    QTest::addRow("set-ip keeps the texts as typed")
        << "set-ip 00-0A-FF-3C-41-9B --ip 192.168.010.5 --mask 255.255.255.0 --gateway x"
        << "set-ip wait=3 targets=mac:000aff3c419b addr=192.168.010.5/255.255.255.0/x";
    // The first and third words are the same device in two spellings, and both stay in the list.
    // Unlike adapters, targets are not merged by the parser, so whatever uses the list has to
    // expect repeats.
    QTest::addRow("dhcp, several devices by MAC and address")
        << "dhcp 02-00-00-00-00-01 10.99.0.5 02:00:00:00:00:01"
        << "dhcp wait=3 targets=mac:020000000001,ip:10.99.0.5,mac:020000000001";
    // A lone - is taken as the value of --from and not as an option. For dhcp the file may be
    // combined with devices on the line, which set-ip refuses.
    QTest::addRow("dhcp --from standard input") << "dhcp --from - 10.99.0.5"
                                                << "dhcp wait=3 targets=ip:10.99.0.5 from=-";
    QTest::addRow("set-ip --from a file") << "set-ip --from=hosts.csv --wait 1"
                                          << "set-ip wait=1 from=hosts.csv";
    QTest::addRow("set-ip by name, the mask from the address")
        << "set-ip name:AP-Lobby --ip 10.99.0.12/24 --gateway 10.99.0.1"
        << "set-ip wait=3 targets=name:AP-Lobby addr=10.99.0.12/255.255.255.0/10.99.0.1";
    // A prefix and a mask may both be given if they mean the same: 16 one bits are 255.255.0.0.
    // The refused rows hold the case where they differ.
    QTest::addRow("set-ip, a prefix and a mask that agree")
        << "set-ip 00-0A-FF-3C-41-9B --ip 10.99.0.12/16 --mask 255.255.0.0 --gateway 0.0.0.0"
        << "set-ip wait=3 targets=mac:000aff3c419b addr=10.99.0.12/255.255.0.0/0.0.0.0";
    QTest::addRow("set-ip, a /32 and a /0")
        << "set-ip 10.99.0.5 --ip 10.99.0.12/32 --gateway 0.0.0.0"
        << "set-ip wait=3 targets=ip:10.99.0.5 addr=10.99.0.12/255.255.255.255/0.0.0.0";
    // Just the first colon ends the name: prefix, so name:Store:1 is the device name Store:1.
    QTest::addRow("dhcp by names, one with a colon")
        << "dhcp name:AP-Lobby name:Store:1 --from x"
        << "dhcp wait=3 targets=name:AP-Lobby,name:Store:1 from=x";
    QTest::addRow("set-ip to a device by its address")
        << "set-ip 10.99.0.5 --ip 10.99.0.6 --mask 255.0.0.0 --gateway 0.0.0.0"
        << "set-ip wait=3 targets=ip:10.99.0.5 addr=10.99.0.6/255.0.0.0/0.0.0.0";
    QTest::addRow("upgrade by MAC, --from and a wait")
        << "upgrade fw.bin 00-0A-FF-3C-41-9B --from list.txt --wait 2"
        << "upgrade wait=2 targets=mac:000aff3c419b from=list.txt image=fw.bin";
    // The pattern is stored as typed; here the star is part of the text, as no shell expands it in
    // a test.
    QTest::addRow("upgrade --all --match") << "upgrade fw.bin --all --match AP-*"
                                           << "upgrade wait=3 all match=AP-* image=fw.bin";
    QTest::addRow("upgrade --all") << "upgrade --all fw.bin"
                                   << "upgrade wait=3 all image=fw.bin";
    QTest::addRow("upgrade --dry-run") << "upgrade fw.bin --all --dry-run --match AP-*"
                                       << "upgrade wait=3 all dry-run match=AP-* image=fw.bin";
    QTest::addRow("set-ip --dry-run")
        << "set-ip --dry-run 10.99.0.5 --ip 10.99.0.6 --mask 255.0.0.0 --gateway 0.0.0.0"
        << "set-ip wait=3 targets=ip:10.99.0.5 dry-run addr=10.99.0.6/255.0.0.0/0.0.0.0";
    QTest::addRow("dhcp --dry-run") << "dhcp 10.99.0.5 --dry-run"
                                    << "dhcp wait=3 targets=ip:10.99.0.5 dry-run";
    QTest::addRow("dhcp") << "dhcp 02-00-00-00-00-01 --wait 2"
                          << "dhcp wait=2 targets=mac:020000000001";
    QTest::addRow("upgrade, several devices")
        << "upgrade fw.bin 10.0.0.2 10.0.0.3 10.0.0.2"
        << "upgrade wait=3 targets=ip:10.0.0.2,ip:10.0.0.3,ip:10.0.0.2 image=fw.bin";
    // Once -- has been read, --odd.bin counts as the image and the next word as a target, while
    // --adapter before it is still an option.
    QTest::addRow("upgrade, an image named like an option after --")
        << "upgrade --adapter eth0 -- --odd.bin 10.0.0.2"
        << "upgrade adapters=eth0 wait=3 targets=ip:10.0.0.2 image=--odd.bin";
    // Both ends of the range from 1 to 150 are allowed; 0 and 151 are among the refused counts.
    QTest::addRow("upgrade --parallel, the least")
        << "upgrade --parallel 1 fw.bin 10.0.0.2"
        << "upgrade wait=3 targets=ip:10.0.0.2 parallel=1 image=fw.bin";
    QTest::addRow("upgrade --parallel, the most") << "upgrade fw.bin --all --parallel=150"
                                                  << "upgrade wait=3 all parallel=150 image=fw.bin";
    QTest::addRow("download-mode set-ip keeps the text") << "download-mode set-ip 10.0.0.0"
                                                         << "dm-set-ip wait=3 address=10.0.0.0";
    QTest::addRow("download-mode diag") << "download-mode diag --listen 2.5"
                                        << "dm-diag wait=3 listen=2.5";
    // An empty topic stands for the general help, and summary() shows it as empty brackets.
    QTest::addRow("overview help") << "--help"
                                   << "help[] wait=3";
    // Help wins over the search for a value: --help is not swallowed as the address of --ip, and
    // the missing mask and gateway are not reported.
    QTest::addRow("help after a command's arguments") << "set-ip 00-0A-FF-3C-41-9B --ip --help"
                                                      << "help[set-ip] wait=3";
    // The same unknown option without -h is an error in refused_data(), so a request for help has
    // to be looked for before the options are judged.
    QTest::addRow("help with a bad option still helps") << "discover --colour -h"
                                                        << "help[discover] wait=3";
    QTest::addRow("help of a download-mode command") << "download-mode diag --help"
                                                     << "help[download-mode diag] wait=3";
    QTest::addRow("help command") << "help upgrade"
                                  << "help[upgrade] wait=3";
    QTest::addRow("version") << "--version"
                             << "version wait=3";
}

void TestCommandLine::accepted()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const ParsedCommandLine parsed = parseCommandLine(words(line.toUtf8().constData()));
    // This check must come before the invocation is dereferenced below: QVERIFY2 leaves the
    // function when it fails, and the parser's own error then becomes the failure message.
    QVERIFY2(parsed.invocation, qPrintable(parsed.error));
    QCOMPARE(summary(*parsed.invocation), expected);
}

// Rows of command lines that must not parse. The topic column is the command that the error
// belongs to, written as helpText() takes it, and is empty where no single command applies. Many
// lines break more than one rule, so these rows also fix which error is reported first.
void TestCommandLine::refused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("topic");

    QTest::addRow("nothing") << ""
                             << "no command given"
                             << "";
    QTest::addRow("unknown command") << "scan"
                                     << "unknown command 'scan'"
                                     << "";
    QTest::addRow("unknown help topic") << "help scan"
                                        << "unknown command 'scan'"
                                        << "";
    QTest::addRow("unknown option") << "discover --colour"
                                    << "unknown option '--colour'"
                                    << "discover";
    QTest::addRow("single-dash option") << "discover -j"
                                        << "unknown option '-j'"
                                        << "discover";
    QTest::addRow("value missing at the end") << "discover --wait"
                                              << "--wait needs a value"
                                              << "discover";
    QTest::addRow("flag with a value") << "discover --json=yes"
                                       << "--json takes no value"
                                       << "discover";
    QTest::addRow("stray argument") << "discover eth0"
                                    << "unexpected argument 'eth0'"
                                    << "discover";
    QTest::addRow("wait not a number") << "discover --wait soon"
                                       << "--wait needs a number of seconds from 0.1 to 3600, not 'soon'"
                                       << "discover";
    QTest::addRow("wait zero") << "dhcp 00-0A-FF-3C-41-9B --wait 0"
                               << "--wait needs a number of seconds from 0.1 to 3600, not '0'"
                               << "dhcp";
    // The word after --wait is taken as its value even though it begins with a dash, so the user
    // reads about the range and not about an unknown option -1.
    QTest::addRow("wait negative") << "dhcp 00-0A-FF-3C-41-9B --wait -1"
                                   << "--wait needs a number of seconds from 0.1 to 3600, not '-1'"
                                   << "dhcp";
    QTest::addRow("wait too long") << "discover --wait 3601"
                                   << "--wait needs a number of seconds from 0.1 to 3600, not '3601'"
                                   << "discover";
    QTest::addRow("wait not finite") << "discover --wait inf"
                                     << "--wait needs a number of seconds from 0.1 to 3600, not 'inf'"
                                     << "discover";
    QTest::addRow("wait too short for any answer")
        << "discover --wait 0.09"
        << "--wait needs a number of seconds from 0.1 to 3600, not '0.09'"
        << "discover";
    // The topic is empty although discover was given, because these two switches belong to the
    // whole program and may stand before the command.
    QTest::addRow("-q with -v") << "discover -q -v"
                                << "-q (--quiet) and -v (--verbose) cannot go together"
                                << "";
    // -V counts as a request for the version when it stands alone; with a word after it, it is
    // looked up as a command.
    QTest::addRow("-V with a command") << "-V discover"
                                       << "unknown command '-V'"
                                       << "";
    QTest::addRow("--interval without --watch") << "discover --interval 5"
                                                << "--interval and --forget go with --watch"
                                                << "discover";
    QTest::addRow("--watch with CSV") << "discover --watch --format csv"
                                      << "--watch prints text or JSON lines, not CSV"
                                      << "discover";
    QTest::addRow("--interval too short")
        << "discover --watch --interval 0.05"
        << "--interval needs a number of seconds from 0.1 to 86400, not '0.05'"
        << "discover";
    // One option is enough to break the rule, since the other keeps its default: an interval of 60
    // is compared with the default forget time of 45. A check that ran just when both options were
    // given would miss this.
    QTest::addRow("--forget shorter than --interval")
        << "discover --watch --interval 60"
        << "--forget (45 s) must be at least --interval (60 s), or "
           "every device would be gone between two searches"
        << "discover";
    QTest::addRow("unknown format") << "discover --format xml"
                                    << "--format is text, json or csv, not 'xml'"
                                    << "discover";
    QTest::addRow("unknown MAC format") << "discover --mac-format upper"
                                        << "--mac-format is colon or dash, not 'upper'"
                                        << "discover";
    QTest::addRow("--json against another format")
        << "discover --json --format csv"
        << "--json is --format json; it cannot go with --format csv"
        << "discover";
    // 0 and 151 lie just outside the range, 8x has a tail after the digits, and +8 shows that a
    // sign is refused even though its value would fit. The count goes into the row name so that
    // the four rows can be told apart in the output.
    for (const char *count : {"0", "151", "8x", "+8"})
        QTest::addRow("--parallel %s", count)
            << QStringLiteral("upgrade fw.bin --all --parallel %1").arg(QLatin1String(count))
            << QStringLiteral("--parallel needs a whole number from 1 to 150, not '%1'")
                   .arg(QLatin1String(count))
            << "upgrade";
    // A second --format is refused even with the same value, and in either spelling, so no rule
    // about which one wins is needed.
    QTest::addRow("format twice") << "discover --format csv --format=csv"
                                  << "--format is given more than once"
                                  << "discover";
    QTest::addRow("wait twice") << "discover --wait 1 --wait 2"
                                << "--wait is given more than once"
                                << "discover";
    // The mask and the gateway are missing as well, but the missing device is reported first.
    QTest::addRow("set-ip without MAC") << "set-ip --ip 1.2.3.4"
                                        << "set-ip needs the device's MAC or IP address, or --from FILE"
                                        << "set-ip";
    // Five groups instead of six make this no MAC address. A word that fits none of the three
    // target forms gets one message that explains them all.
    QTest::addRow("set-ip with a short MAC")
        << "set-ip 00-0A-FF-3C-41 --ip 1.2.3.4 --mask 255.0.0.0 --gateway 0.0.0.0"
        << "'00-0A-FF-3C-41' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no "
           "leading zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as "
           "name:AP-Lobby)"
        << "set-ip";
    QTest::addRow("set-ip, a prefix that the mask contradicts")
        << "set-ip 00-0A-FF-3C-41-9B --ip 10.99.0.12/24 --mask 255.255.0.0 --gateway 0.0.0.0"
        << "--ip 10.99.0.12/24 means the mask 255.255.255.0, but --mask says 255.255.0.0"
        << "set-ip";
    QTest::addRow("set-ip, a prefix too long")
        << "set-ip 00-0A-FF-3C-41-9B --ip 10.99.0.12/33 --gateway 0.0.0.0"
        << "--ip 10.99.0.12/33: the prefix length after / must be a whole number from 0 to 32"
        << "set-ip";
    // The number would read as 24, but a leading zero in the prefix is refused, as it is in a
    // target's address.
    QTest::addRow("set-ip, a prefix with a leading zero")
        << "set-ip 00-0A-FF-3C-41-9B --ip 10.99.0.12/024 --gateway 0.0.0.0"
        << "--ip 10.99.0.12/024: the prefix length after / must be a whole number from 0 to 32"
        << "set-ip";
    QTest::addRow("dhcp, name: without a name")
        << "dhcp name:"
        << "'name:' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no leading "
           "zeros) "
           "nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as name:AP-Lobby)"
        << "dhcp";
    // All missing options are named in one message, and --ip is left out of it because it was
    // given.
    QTest::addRow("set-ip without mask and gateway") << "set-ip 00-0A-FF-3C-41-9B --ip 1.2.3.4"
                                                     << "set-ip needs --mask, --gateway"
                                                     << "set-ip";
    // set-ip takes a single adapter, so a second one is a repeated option here, whereas discover
    // collects them into a list.
    QTest::addRow("set-ip with two adapters")
        << "set-ip 00-0A-FF-3C-41-9B --ip 1.2.3.4 --mask 255.0.0.0 --gateway 0.0.0.0 --adapter a --adapter b"
        << "--adapter is given more than once"
        << "set-ip";
    QTest::addRow("dhcp with address options") << "dhcp 00-0A-FF-3C-41-9B --ip 1.2.3.4"
                                               << "unknown option '--ip'"
                                               << "dhcp";
    // The second device is reported before the missing mask and gateway, because the user needs
    // --from for a batch and not more options.
    QTest::addRow("set-ip with two devices")
        << "set-ip 00-0A-FF-3C-41-9B 00-0A-FF-3C-41-9C --ip 1.2.3.4"
        << "set-ip gives one device an address; a batch comes with --from "
           "FILE (lines of MAC,IP,MASK,GATEWAY)"
        << "set-ip";
    QTest::addRow("set-ip with a device and --from")
        << "set-ip 00-0A-FF-3C-41-9B --from hosts.csv"
        << "set-ip takes its devices from the command line or from "
           "--from, not both"
        << "set-ip";
    QTest::addRow("set-ip --from with --ip") << "set-ip --from hosts.csv --ip 1.2.3.4"
                                             << "--ip goes with one device; with --from each line holds "
                                                "MAC,IP,MASK,GATEWAY"
                                             << "set-ip";
    // The equals sign with nothing after it gives an empty value, which is a different case from a
    // missing one, so it gets its own message.
    QTest::addRow("--from without a name") << "dhcp --from="
                                           << "--from needs a file name, or - for standard input"
                                           << "dhcp";
    // Target addresses are read more strictly than the texts of --ip, --mask and --gateway: a
    // leading zero is refused here but kept there.
    QTest::addRow("dhcp to an address with a leading zero")
        << "dhcp 10.99.0.01"
        << "'10.99.0.01' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no "
           "leading zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as "
           "name:AP-Lobby)"
        << "dhcp";
    QTest::addRow("upgrade to an octal-looking address")
        << "upgrade fw.bin 10.99.0.01"
        << "'10.99.0.01' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no "
           "leading zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as "
           "name:AP-Lobby)"
        << "upgrade";
    QTest::addRow("upgrade to three parts")
        << "upgrade fw.bin 10.99.1"
        << "'10.99.1' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no leading "
           "zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as "
           "name:AP-Lobby)"
        << "upgrade";
    QTest::addRow("upgrade --all with devices")
        << "upgrade fw.bin --all 10.0.0.2"
        << "--all upgrades every device the search finds; it takes no "
           "other devices"
        << "upgrade";
    // An empty pattern has to be an error, because it would match all devices and turn a selective
    // upgrade into a complete one. The row after this one gives the same empty value through the
    // equals sign.
    QTest::addRow("upgrade --match empty")
        << "upgrade fw.bin --all --match ''"
        << "--match needs a pattern; an empty one would match every device "
           "(leave --match out to upgrade every device)"
        << "upgrade";
    QTest::addRow("upgrade --match= empty")
        << "upgrade fw.bin --all --match="
        << "--match needs a pattern; an empty one would match every device "
           "(leave --match out to upgrade every device)"
        << "upgrade";
    QTest::addRow("upgrade --match without --all") << "upgrade fw.bin 10.0.0.2 --match 'AP-*'"
                                                   << "--match chooses among the devices of --all"
                                                   << "upgrade";
    QTest::addRow("upgrade without anything") << "upgrade"
                                              << "upgrade needs an image file and at least one device"
                                              << "upgrade";
    QTest::addRow("upgrade without a device") << "upgrade fw.bin"
                                              << "upgrade needs at least one device after the image file (an "
                                                 "IP or MAC address, --from FILE or --all)"
                                              << "upgrade";
    // A name needs its name: prefix. The first target is valid, so the row also shows that one bad
    // target refuses the whole line and does not leave a shorter list.
    QTest::addRow("upgrade to a name")
        << "upgrade fw.bin 10.0.0.2 ap-lobby"
        << "'ap-lobby' is neither a device's IP address (plain dotted decimal such as 10.99.0.5, no leading "
           "zeros) nor a MAC address (such as 00-0A-FF-3C-41-9B) nor name: and its name (such as "
           "name:AP-Lobby)"
        << "upgrade";
    // This and the next three addresses are well formed but cannot belong to one device on the
    // network, so they are refused by meaning and not by spelling.
    QTest::addRow("upgrade to the broadcast address")
        << "upgrade fw.bin 255.255.255.255"
        << "255.255.255.255 is the broadcast address, not one device's address"
        << "upgrade";
    QTest::addRow("upgrade to this host")
        << "upgrade fw.bin 10.0.0.2 0.0.0.0"
        << "0.0.0.0 is no device's address: it names this host (a device that "
           "answers from it has no address yet)"
        << "upgrade";
    QTest::addRow("upgrade to loopback")
        << "upgrade fw.bin 127.0.0.1"
        << "127.0.0.1 is a loopback address of this host, not a device's address"
        << "upgrade";
    QTest::addRow("upgrade to multicast") << "upgrade fw.bin 239.1.2.3"
                                          << "239.1.2.3 is a multicast address, not one device's address"
                                          << "upgrade";
    QTest::addRow("download-mode alone") << "download-mode"
                                         << "download-mode needs a command: set-ip or diag"
                                         << "download-mode";
    QTest::addRow("download-mode unknown") << "download-mode reset"
                                           << "unknown download-mode command 'reset' (set-ip or diag)"
                                           << "download-mode";
    QTest::addRow("download-mode set-ip without address") << "download-mode set-ip"
                                                          << "download-mode set-ip needs the new address"
                                                          << "download-mode set-ip";
    QTest::addRow("diag without listen") << "download-mode diag"
                                         << "download-mode diag needs --listen SECONDS"
                                         << "download-mode diag";
    // One second above the limit of 86400, which is a day. Unlike --wait, this option has no
    // smallest value beyond being greater than 0, and its message says so.
    QTest::addRow("diag listening too long")
        << "download-mode diag --listen 86401"
        << "--listen needs a number of seconds greater than 0 and at most 86400, not '86401'"
        << "download-mode diag";
}

// Error and topic are compared in full, so a reworded message needs its rows changed too. The
// parsed invocation is checked first, since an error beside a usable invocation would be no
// refusal.
void TestCommandLine::refused()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    QFETCH(QString, topic);
    const ParsedCommandLine parsed = parseCommandLine(words(line.toUtf8().constData()));
    QVERIFY(!parsed.invocation);
    QCOMPARE(parsed.error, error);
    QCOMPARE(parsed.topic, topic);
}

// Fixes what isDottedIpv4() accepts: four fields of one to three digits, each at most 255. Leading
// zeros pass (001), but 0001 fails on its length although its value is 1.
void TestCommandLine::addressFieldTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::addRow("plain") << "192.168.1.20" << true;
    QTest::addRow("leading zeros as typed") << "00.10.001.2" << true;
    QTest::addRow("all zero") << "0.0.0.0" << true;
    QTest::addRow("field above 255") << "10.0.0.256" << false;
    QTest::addRow("four digits") << "10.0.0.0001" << false;
    QTest::addRow("three fields") << "10.0.1" << false;
    QTest::addRow("five fields") << "10.0.0.1.2" << false;
    QTest::addRow("empty field") << "10..0.1" << false;
    QTest::addRow("sign") << "10.0.0.+1" << false;
    QTest::addRow("letters") << "a.b.c.d" << false;
    QTest::addRow("empty") << "" << false;
}

void TestCommandLine::addressFieldTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isDottedIpv4(text), valid);
}

// The topic table for three tests. The start column holds enough of the usage line to tell each
// command from the others, which is why some entries end in a blank or a line break.
void TestCommandLine::everyCommandHasItsOwnHelp_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("start");

    QTest::addRow("overview") << ""
                              << "Usage: corvane-apctl [-q | -v] COMMAND";
    QTest::addRow("discover") << "discover"
                              << "Usage: corvane-apctl discover ";
    QTest::addRow("set-ip") << "set-ip"
                            << "Usage: corvane-apctl set-ip TARGET ";
    QTest::addRow("dhcp") << "dhcp"
                          << "Usage: corvane-apctl dhcp TARGET...";
    QTest::addRow("upgrade") << "upgrade"
                             << "Usage: corvane-apctl upgrade IMAGE TARGET...";
    // The texts of download-mode and of its set-ip command begin with the same usage line. What
    // follows tells them apart: an indented second usage line here, and a blank line for set-ip
    // below.
    QTest::addRow("download-mode") << "download-mode"
                                   << "Usage: corvane-apctl download-mode set-ip ADDRESS\n ";
    QTest::addRow("download-mode set-ip") << "download-mode set-ip"
                                          << "Usage: corvane-apctl download-mode set-ip ADDRESS\n\n";
    QTest::addRow("download-mode diag") << "download-mode diag"
                                        << "Usage: corvane-apctl download-mode diag --listen SECONDS\n\n";
}

void TestCommandLine::manualCarriesEachHelpText()
{
    // The manual that the README links shows every --help text as the program prints it.
    QFETCH(QString, topic);
    // The macro must expand to a string literal, because it is joined with the rest of the path at
    // compile time.
    QFile manual(QStringLiteral(CORVANE_SOURCE_DIR "/docs/corvane-apctl.md"));
    QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(manual.errorString()));
    const QString text = QString::fromUtf8(manual.readAll());
    // The fences on both sides make this a match of the whole block, not of a passage in it. The
    // opening fence must carry no language name, and the help text must end in a line break for
    // the closing fence to stand on its own line.
    QVERIFY2(text.contains(QStringLiteral("```\n") + helpText(topic) + QStringLiteral("```\n")),
             qPrintable(topic));
}

void TestCommandLine::manPageAndCompletionNameEveryOption()
{
    // Every option a command's --help lists is in the manual page and in the bash
    // completion, so that neither falls behind the program.
    QFETCH(QString, topic);
    // A file that cannot be opened gives an empty text, which the check after the two reads turns
    // into a failure.
    const auto read = [](const char *path) {
        QFile file(QLatin1String(CORVANE_SOURCE_DIR) + QLatin1String(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString manual = read("/packaging/corvane-apctl.1");
    const QString completion = read("/packaging/corvane-apctl.bash-completion");
    QVERIFY(!manual.isEmpty() && !completion.isEmpty());
    QStringList options;
    // Whatever the text names: its usage lines, its option table, its prose.
    static const QRegularExpression anyOption(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    // The look-behind lets a match start just where no word character or dash comes before, so
    // short switches such as -q are not collected. From "[--mac-format colon]" it takes
    // --mac-format.
    for (auto it = anyOption.globalMatch(helpText(topic)); it.hasNext();)
        options << it.next().captured(0);
    options.removeDuplicates();
    // An empty list would let the loop below pass without checking anything, so finding no option
    // is a failure, except for the one command whose help may name none.
    if (topic != QLatin1String("download-mode set-ip"))
        QVERIFY2(!options.isEmpty(), qPrintable(topic));
    // as_const() keeps the range-for loop from detaching the list, which Qt containers may do when
    // iterated as non-const.
    for (const QString &option : std::as_const(options)) {
        // Dashes in the man page source are written with a backslash, so --dry-run has to be
        // searched for as \-\-dry\-run.
        QString troff = option;
        troff.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        QVERIFY2(manual.contains(troff),
                 qPrintable(topic + QLatin1Char(' ') + option + QStringLiteral(" in the manual")));
        // The option must stand between delimiters, so --mac-format could not pass for a shorter
        // option such as --mac. The closing bracket is allowed after it because a case pattern in
        // the shell script ends that way, and the bar because it separates alternatives.
        QVERIFY2(completion.contains(QRegularExpression(QStringLiteral("[\"\\s|]") +
                                                        QRegularExpression::escape(option) +
                                                        QStringLiteral("[\"\\s)|]"))),
                 qPrintable(topic + QLatin1Char(' ') + option + QStringLiteral(" in the completion")));
    }
    QVERIFY(manual.contains(QStringLiteral(".SH EXAMPLES")));
}

void TestCommandLine::everyCommandHasItsOwnHelp()
{
    // Each text begins with the usage of its own command, so that `X --help` never
    // falls back to another command's text.
    QFETCH(QString, topic);
    QFETCH(QString, start);
    const QString text = helpText(topic);
    // On a failure the first 80 characters are shown, enough to see which command's text came
    // back.
    QVERIFY2(text.startsWith(start), qPrintable(text.left(80)));
}

// A guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
