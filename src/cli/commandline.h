#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "targets.h"

// The command line of corvane-apctl, read into one typed invocation. Only the form is
// checked here (commands, options, numbers, MAC and IPv4 texts); the product's own input
// checks run in the commands, before anything is sent.
namespace Apctl {

constexpr double DefaultWaitSeconds = 3.0;
// A shorter wait ends before any device could answer.
constexpr double MinWaitSeconds = 0.1;
constexpr double MaxWaitSeconds = 3600.0;
constexpr double MaxListenSeconds = 86400.0;
constexpr double DefaultWatchInterval = 10.0;
constexpr double DefaultWatchForget = 45.0;
// upgrade --parallel
constexpr int DefaultParallelUploads = 8;
// One thread serves every transfer; bench/fleet_upgrade measured where more stop paying.
constexpr int MaxParallelUploads = 150;
// upgrade --windowsize
constexpr int DefaultWindowSize = 16;
constexpr int MaxWindowSize = 64;

// What discover prints: the device lines, one JSON array, or CSV.
enum class OutputFormat
{
    Text,
    Json,
    Csv
};

// How discover writes MAC addresses: 00-0A-FF-3C-41-9B, as the utility's list, or
// 00:0a:ff:3c:41:9b, as arp-scan and ip neigh print them.
enum class MacFormat
{
    Dash,
    Colon
};

enum class Command
{
    Help,
    Version,
    Discover,
    SetIp,
    Dhcp,
    Upgrade,
    DownloadModeSetIp,
    DownloadModeDiag
};

struct Invocation
{
    Command command = Command::Help;
    // Help: the command whose text is wanted ("discover", "download-mode diag"); empty
    // for the overview.
    QString topic;
    // --adapter, each name once, in the order given.
    QStringList adapters;
    double waitSeconds = DefaultWaitSeconds;
    bool json = false;
    // -q/--quiet: no progress or status, errors only. -v/--verbose: every datagram
    // sent and received, in hex, on standard error. Both may stand anywhere.
    bool quiet = false;
    bool verbose = false;
    // discover: --format, or --json for json.
    OutputFormat format = OutputFormat::Text;
    MacFormat macFormat = MacFormat::Dash;
    // discover --watch: a search every interval; a device gone after forget.
    bool watch = false;
    double intervalSeconds = DefaultWatchInterval;
    double forgetSeconds = DefaultWatchForget;
    // set-ip, dhcp and upgrade: the devices named on the command line (an IP address
    // or a MAC each, checked for form), and --from's file ("-" for standard input).
    QList<Target> targets;
    QString fromPath;
    // set-ip --force: a gateway outside the subnet goes out all the same.
    bool force = false;
    // set-ip, dhcp and upgrade --dry-run: every check and the search run, nothing is
    // sent to a device (upgrade does not read the image either).
    bool dryRun = false;
    // set-ip: the new address of its one target.
    QString ip;
    QString mask;
    QString gateway;
    // upgrade
    QString imagePath;
    // upgrade --parallel: uploads at a time.
    int parallel = DefaultParallelUploads;
    // upgrade --windowsize: blocks in flight that the write request offers.
    int windowSize = DefaultWindowSize;
    // upgrade --tftp-options off: the plain write request, 512-byte lock-step.
    bool tftpOptions = true;
    // upgrade --all [--match GLOB]: every device a search finds, or those whose name or
    // ESS-ID matches.
    bool all = false;
    QString match;
    // download-mode set-ip
    QString address;
    // download-mode diag
    double listenSeconds = 0;
};

struct ParsedCommandLine
{
    std::optional<Invocation> invocation;
    // Why the command line was refused; the invocation is unset then.
    QString error;
    // The command it was refused for, for the hint that names its --help.
    QString topic;
};

// `arguments` without the program's name.
ParsedCommandLine parseCommandLine(const QStringList &arguments);

// A number of seconds greater than 0 (at least `minimum` when that is given) and at
// most `maximum`.
std::optional<double> parseSeconds(const QString &text, double maximum, double minimum = 0);

} // namespace Apctl
