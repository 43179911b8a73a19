#include "commandline.h"

#include "management/targetaddress.h"

#include <QHash>
#include <cmath>

namespace Apctl {

namespace {

// One row of a command's option table. The name stands without its dashes, as splitArguments()
// compares it after cutting them off.
struct OptionDef
{
    const char *name;
    bool takesValue;
    bool repeatable;
};

// Options are keyed by name without dashes, with their values in the order given. A flag is stored
// with one empty string, so ask has() whether it was given. When error is set, the rest is
// incomplete and callers must refuse before using it.
struct SplitArguments
{
    QHash<QString, QStringList> options;
    QStringList positionals;
    QString error;
};

bool isHelpToken(const QString &token)
{
    return token == QLatin1String("--help") || token == QLatin1String("-h");
}

// Options may stand anywhere among the arguments, as --name VALUE or --name=VALUE;
// "--" ends them.
SplitArguments splitArguments(const QStringList &arguments, std::initializer_list<OptionDef> known)
{
    SplitArguments split;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &token = arguments[i];
        // A lone "-" is a positional, not an option. The "-" of "--from -" does not come through
        // here, since the option takes it as its value below.
        if (optionsEnded || !token.startsWith(QLatin1Char('-')) || token == QLatin1String("-")) {
            split.positionals.append(token);
            continue;
        }
        // The first "--" is dropped; a later one is kept as a positional, because optionsEnded is
        // tested before this.
        if (token == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // parseCommandLine() and parseCommand() have already dealt with -q, -v and -h before "--",
        // so a single dash here is an unknown option, even in a token such as "-5".
        if (!token.startsWith(QLatin1String("--"))) {
            split.error = QStringLiteral("unknown option '%1'").arg(token);
            return split;
        }
        QString name = token.mid(2);
        QString value;
        // The cut is at the first "=", so --match=a=b gives the name "match" and the value "a=b".
        // --from= gives an empty value, which still counts as given.
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool inlineValue = equals >= 0;
        if (inlineValue) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        // This points into the caller's braced list, which lives until the call is over; the
        // pointer must not be kept in the result.
        const OptionDef *option = nullptr;
        for (const OptionDef &candidate : known)
            if (name == QLatin1String(candidate.name))
                option = &candidate;
        if (!option) {
            split.error = QStringLiteral("unknown option '--%1'").arg(name);
            return split;
        }
        if (!option->takesValue) {
            if (inlineValue) {
                split.error = QStringLiteral("--%1 takes no value").arg(name);
                return split;
            }
        } else if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                split.error = QStringLiteral("--%1 needs a value").arg(name);
                return split;
            }
            // The next token is the value whatever it looks like, and ++i keeps the loop from
            // reading it again. In "--wait -1" the -1 is thus a value, which the range check
            // refuses, rather than an unknown option.
            value = arguments[++i];
        }
        // A second use is refused even when it repeats the same value, so single() has no choice
        // to make between two.
        if (!option->repeatable && split.options.contains(name)) {
            split.error = QStringLiteral("--%1 is given more than once").arg(name);
            return split;
        }
        // For a flag this appends an empty string, which is what makes has() find it.
        split.options[name].append(value);
    }
    return split;
}

// An absent option and one given as empty both come back as an empty string; callers that must
// tell them apart ask has() as well.
QString single(const SplitArguments &split, const char *name)
{
    const QStringList values = split.options.value(QLatin1String(name));
    return values.isEmpty() ? QString() : values.first();
}

bool has(const SplitArguments &split, const char *name)
{
    return split.options.contains(QLatin1String(name));
}

// Repeated names are dropped and the first order is kept: a, b, a gives a, b. The comparison is
// case-sensitive.
QStringList adapterNames(const SplitArguments &split)
{
    QStringList names;
    for (const QString &name : split.options.value(QStringLiteral("adapter")))
        if (!names.contains(name))
            names.append(name);
    return names;
}

// Leaves the invocation unset, which is how callers recognise a refusal. The topic decides which
// command's help the hint names; an empty one stands for no particular command.
ParsedCommandLine refuse(const QString &topic, const QString &error)
{
    return ParsedCommandLine{std::nullopt, error, topic};
}

ParsedCommandLine accept(const Invocation &invocation)
{
    return ParsedCommandLine{invocation, QString(), QString()};
}

QString secondsProblem(const char *option, const QString &text, double maximum)
{
    // The user's text is filled in last. Chained arg() calls replace the lowest marker still in
    // the string, so a "%2" typed by the user would otherwise be taken for one of ours.
    return QStringLiteral("--%1 needs a number of seconds greater than 0 and at most %2, not '%3'")
        .arg(QLatin1String(option))
        .arg(maximum)
        .arg(text);
}

// --wait, when given, into the invocation; the problem otherwise.
QString readWait(const SplitArguments &split, Invocation &invocation)
{
    if (!has(split, "wait"))
        return QString();
    const QString text = single(split, "wait");
    // Both ends are allowed: 0.1 and 3600 pass, 0.05 is refused. Without --wait the function has
    // returned above and the default of 3 seconds stays.
    const auto seconds = parseSeconds(text, MaxWaitSeconds, MinWaitSeconds);
    if (!seconds)
        return QStringLiteral("--wait needs a number of seconds from %1 to %2, not '%3'")
            .arg(MinWaitSeconds)
            .arg(MaxWaitSeconds)
            .arg(text);
    invocation.waitSeconds = *seconds;
    return QString();
}

QString unexpected(const QStringList &positionals, qsizetype from)
{
    // value() gives an empty string for an index past the end instead of asserting; callers still
    // check the count first, so that the message names a real argument.
    return QStringLiteral("unexpected argument '%1'").arg(positionals.value(from));
}

ParsedCommandLine parseDiscover(const QStringList &arguments)
{
    const QString topic = QStringLiteral("discover");
    const SplitArguments split = splitArguments(arguments, {{"adapter", true, true},
                                                            {"wait", true, false},
                                                            {"json", false, false},
                                                            {"format", true, false},
                                                            {"mac-format", true, false},
                                                            {"watch", false, false},
                                                            {"interval", true, false},
                                                            {"forget", true, false}});
    if (!split.error.isEmpty())
        return refuse(topic, split.error);
    if (!split.positionals.isEmpty())
        return refuse(topic, unexpected(split.positionals, 0));
    Invocation invocation;
    invocation.command = Command::Discover;
    invocation.adapters = adapterNames(split);
    if (has(split, "format")) {
        const QString format = single(split, "format");
        if (format == QLatin1String("text"))
            invocation.format = OutputFormat::Text;
        else if (format == QLatin1String("json"))
            invocation.format = OutputFormat::Json;
        else if (format == QLatin1String("csv"))
            invocation.format = OutputFormat::Csv;
        else
            return refuse(topic, QStringLiteral("--format is text, json or csv, not '%1'").arg(format));
    }
    if (has(split, "mac-format")) {
        const QString format = single(split, "mac-format");
        if (format == QLatin1String("colon"))
            invocation.macFormat = MacFormat::Colon;
        else if (format != QLatin1String("dash"))
            return refuse(topic, QStringLiteral("--mac-format is colon or dash, not '%1'").arg(format));
    }
    if (has(split, "json")) {
        if (has(split, "format") && invocation.format != OutputFormat::Json)
            return refuse(topic, QStringLiteral("--json is --format json; it cannot go with --format %1")
                                     .arg(single(split, "format")));
        invocation.format = OutputFormat::Json;
    }
    invocation.json = invocation.format == OutputFormat::Json;
    invocation.watch = has(split, "watch");
    if ((has(split, "interval") || has(split, "forget")) && !invocation.watch)
        return refuse(topic, QStringLiteral("--interval and --forget go with --watch"));
    if (invocation.watch) {
        if (invocation.format == OutputFormat::Csv)
            return refuse(topic, QStringLiteral("--watch prints text or JSON lines, not CSV"));
        for (const auto &[name, target] : {std::pair{"interval", &invocation.intervalSeconds},
                                           std::pair{"forget", &invocation.forgetSeconds}}) {
            if (!has(split, name))
                continue;
            const QString text = single(split, name);
            const auto seconds = parseSeconds(text, MaxListenSeconds, MinWaitSeconds);
            if (!seconds)
                return refuse(topic, QStringLiteral("--%1 needs a number of seconds from %2 to %3, not '%4'")
                                         .arg(QLatin1String(name))
                                         .arg(MinWaitSeconds)
                                         .arg(MaxListenSeconds)
                                         .arg(text));
            *target = *seconds;
        }
        if (invocation.forgetSeconds < invocation.intervalSeconds)
            return refuse(topic,
                          QStringLiteral("--forget (%1 s) must be at least --interval (%2 s), or every "
                                         "device would be gone between two searches")
                              .arg(invocation.forgetSeconds)
                              .arg(invocation.intervalSeconds));
    }
    if (const QString problem = readWait(split, invocation); !problem.isEmpty())
        return refuse(topic, problem);
    return accept(invocation);
}

// The positional targets from `from` on, each an IP address or a MAC; the problem
// with the first that is neither.
QString readTargets(const QStringList &positionals, qsizetype from, Invocation &invocation)
{
    for (qsizetype i = from; i < positionals.size(); ++i) {
        const auto target = parseTarget(positionals[i]);
        if (!target)
            return targetProblem(positionals[i]);
        // Targets read before a bad one stay in the list; callers discard the whole invocation
        // when a problem comes back.
        invocation.targets.append(*target);
    }
    return QString();
}

ParsedCommandLine parseSetIp(const QStringList &arguments, bool dhcp)
{
    const QString topic = dhcp ? QStringLiteral("dhcp") : QStringLiteral("set-ip");
    const SplitArguments split = dhcp ? splitArguments(arguments, {{"adapter", true, false},
                                                                   {"wait", true, false},
                                                                   {"from", true, false},
                                                                   {"dry-run", false, false}})
                                      : splitArguments(arguments, {{"adapter", true, false},
                                                                   {"wait", true, false},
                                                                   {"from", true, false},
                                                                   {"force", false, false},
                                                                   {"dry-run", false, false},
                                                                   {"ip", true, false},
                                                                   {"mask", true, false},
                                                                   {"gateway", true, false}});
    if (!split.error.isEmpty())
        return refuse(topic, split.error);
    Invocation invocation;
    invocation.command = dhcp ? Command::Dhcp : Command::SetIp;
    invocation.fromPath = single(split, "from");
    invocation.force = has(split, "force");
    invocation.dryRun = has(split, "dry-run");
    const bool fromFile = has(split, "from");
    if (fromFile && invocation.fromPath.isEmpty())
        return refuse(topic, QStringLiteral("--from needs a file name, or - for standard input"));
    if (split.positionals.isEmpty() && !fromFile)
        return refuse(topic,
                      QStringLiteral("%1 needs the device's MAC or IP address, or --from FILE").arg(topic));
    if (!dhcp && fromFile && !split.positionals.isEmpty())
        return refuse(
            topic, QStringLiteral("set-ip takes its devices from the command line or from --from, not both"));
    if (!dhcp && split.positionals.size() > 1)
        return refuse(topic,
                      QStringLiteral("set-ip gives one device an address; a batch comes with --from FILE "
                                     "(lines of MAC,IP,MASK,GATEWAY)"));
    if (const QString problem = readTargets(split.positionals, 0, invocation); !problem.isEmpty())
        return refuse(topic, problem);
    invocation.adapters = adapterNames(split);
    if (const QString problem = readWait(split, invocation); !problem.isEmpty())
        return refuse(topic, problem);
    if (!dhcp && fromFile) {
        for (const char *name : {"ip", "mask", "gateway"})
            if (has(split, name))
                return refuse(topic, QStringLiteral("--%1 goes with one device; with --from each line holds "
                                                    "MAC,IP,MASK,GATEWAY")
                                         .arg(QLatin1String(name)));
    } else if (!dhcp) {
        // --ip 10.99.0.12/24 gives the mask too.
        const QString ip = single(split, "ip");
        const qsizetype slash = ip.indexOf(QLatin1Char('/'));
        QString prefixMask;
        if (has(split, "ip") && slash >= 0) {
            const QString prefix = ip.mid(slash + 1);
            bool ok = false;
            const int bits = prefix.toInt(&ok);
            const bool plain = !prefix.isEmpty() && prefix.size() <= 2 &&
                               !prefix.startsWith(QLatin1Char('+')) &&
                               !(prefix.size() > 1 && prefix.startsWith(QLatin1Char('0')));
            if (!ok || !plain || bits < 0 || bits > 32)
                return refuse(topic,
                              QStringLiteral("--ip %1: the prefix length after / must be a whole number "
                                             "from 0 to 32")
                                  .arg(ip));
            const quint32 maskBits = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
            prefixMask = QStringLiteral("%1.%2.%3.%4")
                             .arg(maskBits >> 24)
                             .arg((maskBits >> 16) & 0xff)
                             .arg((maskBits >> 8) & 0xff)
                             .arg(maskBits & 0xff);
            if (has(split, "mask") && single(split, "mask") != prefixMask)
                return refuse(topic, QStringLiteral("--ip %1 means the mask %2, but --mask says %3")
                                         .arg(ip, prefixMask, single(split, "mask")));
        }
        QStringList missing;
        for (const char *name : {"ip", "mask", "gateway"})
            if (!has(split, name) && !(QLatin1String(name) == QLatin1String("mask") && !prefixMask.isEmpty()))
                missing.append(QStringLiteral("--") + QLatin1String(name));
        if (!missing.isEmpty())
            return refuse(topic, QStringLiteral("set-ip needs %1").arg(missing.join(QStringLiteral(", "))));
        invocation.ip = slash >= 0 ? ip.left(slash) : ip;
        invocation.mask = prefixMask.isEmpty() ? single(split, "mask") : prefixMask;
        invocation.gateway = single(split, "gateway");
    }
    return accept(invocation);
}

ParsedCommandLine parseUpgrade(const QStringList &arguments)
{
    const QString topic = QStringLiteral("upgrade");
    const SplitArguments split = splitArguments(arguments, {{"adapter", true, false},
                                                            {"wait", true, false},
                                                            {"from", true, false},
                                                            {"all", false, false},
                                                            {"match", true, false},
                                                            {"parallel", true, false},
                                                            {"dry-run", false, false},
                                                            {"windowsize", true, false},
                                                            {"tftp-options", true, false},
                                                            {"json", false, false}});
    if (!split.error.isEmpty())
        return refuse(topic, split.error);
    Invocation invocation;
    invocation.command = Command::Upgrade;
    invocation.all = has(split, "all");
    invocation.match = single(split, "match");
    invocation.fromPath = single(split, "from");
    const bool fromFile = has(split, "from");
    if (split.positionals.isEmpty())
        return refuse(topic, QStringLiteral("upgrade needs an image file and at least one device"));
    if (split.positionals.size() < 2 && !fromFile && !invocation.all)
        return refuse(topic, QStringLiteral("upgrade needs at least one device after the image file "
                                            "(an IP or MAC address, --from FILE or --all)"));
    if (invocation.all && (split.positionals.size() > 1 || fromFile))
        return refuse(
            topic, QStringLiteral("--all upgrades every device the search finds; it takes no other devices"));
    if (has(split, "match") && !invocation.all)
        return refuse(topic, QStringLiteral("--match chooses among the devices of --all"));
    // An empty variable in a script must not widen the choice to every device.
    if (has(split, "match") && invocation.match.trimmed().isEmpty())
        return refuse(topic, QStringLiteral("--match needs a pattern; an empty one would match every device "
                                            "(leave --match out to upgrade every device)"));
    if (fromFile && invocation.fromPath.isEmpty())
        return refuse(topic, QStringLiteral("--from needs a file name, or - for standard input"));
    invocation.imagePath = split.positionals.first();
    invocation.json = has(split, "json");
    invocation.dryRun = has(split, "dry-run");
    if (has(split, "parallel")) {
        const QString text = single(split, "parallel");
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok || n < 1 || n > MaxParallelUploads || text.trimmed() != text ||
            text.startsWith(QLatin1Char('+')))
            return refuse(topic, QStringLiteral("--parallel needs a whole number from 1 to %1, not '%2'")
                                     .arg(MaxParallelUploads)
                                     .arg(text));
        invocation.parallel = n;
    }
    if (has(split, "windowsize")) {
        const QString text = single(split, "windowsize");
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok || n < 1 || n > MaxWindowSize || text.trimmed() != text || text.startsWith(QLatin1Char('+')))
            return refuse(topic, QStringLiteral("--windowsize needs a whole number from 1 to %1, not '%2'")
                                     .arg(MaxWindowSize)
                                     .arg(text));
        invocation.windowSize = n;
    }
    if (has(split, "tftp-options")) {
        const QString text = single(split, "tftp-options");
        if (text != QLatin1String("on") && text != QLatin1String("off"))
            return refuse(topic, QStringLiteral("--tftp-options is on or off, not '%1'").arg(text));
        invocation.tftpOptions = text == QLatin1String("on");
    }
    if (has(split, "windowsize") && !invocation.tftpOptions)
        return refuse(topic, QStringLiteral("--windowsize is an option of the transfer; --tftp-options off "
                                            "sends none"));
    invocation.adapters = adapterNames(split);
    if (const QString problem = readWait(split, invocation); !problem.isEmpty())
        return refuse(topic, problem);
    if (const QString problem = readTargets(split.positionals, 1, invocation); !problem.isEmpty())
        return refuse(topic, problem);
    // The rule of every target; the subnets of the adapters are checked once they are known.
    for (const Target &target : std::as_const(invocation.targets))
        if (target.kind == Target::Kind::Ip)
            if (const auto problem = TargetAddress::problem(target.ip, {}))
                return refuse(topic, *problem);
    return accept(invocation);
}

ParsedCommandLine parseDownloadMode(const QStringList &arguments)
{
    const QString topic = QStringLiteral("download-mode");
    if (arguments.isEmpty())
        return refuse(topic, QStringLiteral("download-mode needs a command: set-ip or diag"));
    // The subcommand must be the first word after download-mode. Once it is known, refusals carry
    // the two-word topic, so the hint leads to the help of that subcommand.
    const QString sub = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (sub == QLatin1String("set-ip")) {
        const QString subTopic = QStringLiteral("download-mode set-ip");
        // With an empty table any option is refused as unknown.
        const SplitArguments split = splitArguments(rest, {});
        if (!split.error.isEmpty())
            return refuse(subTopic, split.error);
        if (split.positionals.isEmpty())
            return refuse(subTopic, QStringLiteral("download-mode set-ip needs the new address"));
        if (split.positionals.size() > 1)
            return refuse(subTopic, unexpected(split.positionals, 1));
        Invocation invocation;
        invocation.command = Command::DownloadModeSetIp;
        invocation.address = split.positionals.first();
        return accept(invocation);
    }
    if (sub == QLatin1String("diag")) {
        const QString subTopic = QStringLiteral("download-mode diag");
        const SplitArguments split = splitArguments(rest, {{"listen", true, false}});
        if (!split.error.isEmpty())
            return refuse(subTopic, split.error);
        if (!split.positionals.isEmpty())
            return refuse(subTopic, unexpected(split.positionals, 0));
        // Asked before the number is read, so a missing option gets its own message and not a
        // complaint about the number ''.
        if (!has(split, "listen"))
            return refuse(subTopic, QStringLiteral("download-mode diag needs --listen SECONDS"));
        const QString text = single(split, "listen");
        // No minimum is passed, so 0.05 is accepted here although --wait would refuse it; 0 is
        // still refused inside parseSeconds().
        const auto seconds = parseSeconds(text, MaxListenSeconds);
        if (!seconds)
            return refuse(subTopic, secondsProblem("listen", text, MaxListenSeconds));
        Invocation invocation;
        invocation.command = Command::DownloadModeDiag;
        invocation.listenSeconds = *seconds;
        return accept(invocation);
    }
    return refuse(topic, QStringLiteral("unknown download-mode command '%1' (set-ip or diag)").arg(sub));
}

// The command a --help belongs to: the first one or two words, when they name one.
QString helpTopicOf(const QStringList &arguments)
{
    // value() gives an empty string when there is no such word, so an empty list falls through to
    // the empty topic, which asks for the overview.
    const QString first = arguments.value(0);
    if (first == QLatin1String("download-mode")) {
        const QString second = arguments.value(1);
        if (second == QLatin1String("set-ip") || second == QLatin1String("diag"))
            return first + QLatin1Char(' ') + second;
        // A missing or unknown second word still gets the help of download-mode itself.
        return first;
    }
    for (const char *command : {"discover", "set-ip", "dhcp", "upgrade"})
        if (first == QLatin1String(command))
            return first;
    return QString();
}

} // namespace

namespace {

// Declared ahead because parseCommandLine() calls it before its body. The unnamed namespace blocks
// of one source file are the same namespace, so the later definition matches.
ParsedCommandLine parseCommand(const QStringList &arguments);

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &given)
{
    // -q and -v belong to every command, wherever they stand before "--".
    QStringList arguments;
    bool quiet = false;
    bool verbose = false;
    bool optionsEnded = false;
    for (const QString &token : given) {
        // Set before the two tests, so the "--" itself and what follows are copied unchanged;
        // splitArguments() needs to see the "--" again.
        optionsEnded = optionsEnded || token == QLatin1String("--");
        if (!optionsEnded && (token == QLatin1String("-q") || token == QLatin1String("--quiet")))
            quiet = true;
        else if (!optionsEnded && (token == QLatin1String("-v") || token == QLatin1String("--verbose")))
            verbose = true;
        else
            arguments.append(token);
    }
    if (quiet && verbose)
        return refuse(QString(), QStringLiteral("-q (--quiet) and -v (--verbose) cannot go together"));
    ParsedCommandLine parsed = parseCommand(arguments);
    // The command parsers build their own Invocation and do not know these flags, so they are put
    // in afterwards. A refusal has no invocation to put them in.
    if (parsed.invocation) {
        parsed.invocation->quiet = quiet;
        parsed.invocation->verbose = verbose;
    }
    return parsed;
}

namespace {

ParsedCommandLine parseCommand(const QStringList &arguments)
{
    Invocation help;
    help.command = Command::Help;
    if (arguments.isEmpty())
        return refuse(QString(), QStringLiteral("no command given"));
    const QString first = arguments.first();
    // Counts when it stands alone. "--version x" goes on and is refused as an unknown command,
    // while "--version --help" gives the help overview.
    if ((first == QLatin1String("--version") || first == QLatin1String("-V")) && arguments.size() == 1) {
        Invocation version;
        version.command = Command::Version;
        return accept(version);
    }
    if (first == QLatin1String("help")) {
        const QStringList rest = arguments.mid(1);
        help.topic = helpTopicOf(rest);
        // "help" alone has an empty topic and shows the overview; "help foo" has one too, so the
        // words left over are what tells the mistake apart.
        if (!rest.isEmpty() && help.topic.isEmpty())
            return refuse(QString(), QStringLiteral("unknown command '%1'").arg(rest.first()));
        return accept(help);
    }
    // --help before "--" asks for the text of the command it follows.
    for (const QString &token : arguments) {
        if (token == QLatin1String("--"))
            break;
        // Found before the command's own parser runs, so "upgrade --help" works without an image
        // file. The topic comes from the first words, not from the place of --help.
        if (isHelpToken(token)) {
            help.topic = helpTopicOf(arguments);
            return accept(help);
        }
    }
    const QStringList rest = arguments.mid(1);
    if (first == QLatin1String("discover"))
        return parseDiscover(rest);
    if (first == QLatin1String("set-ip"))
        return parseSetIp(rest, false);
    if (first == QLatin1String("dhcp"))
        return parseSetIp(rest, true);
    if (first == QLatin1String("upgrade"))
        return parseUpgrade(rest);
    if (first == QLatin1String("download-mode"))
        return parseDownloadMode(rest);
    return refuse(QString(), QStringLiteral("unknown command '%1'").arg(first));
}

} // namespace

std::optional<double> parseSeconds(const QString &text, double maximum, double minimum)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace Apctl
