#include "helptexts.h"

namespace Apctl {

namespace {

// A new command needs three things here: its line in this list, a text of its own and a branch in
// helpText(). Without the branch its help shows this text instead. The three exit statuses are
// those of ExitStatus; the signal statuses of upgrade (128 and up) stand in that command's text
// alone. What is said of -q matches Console, where quiet drops status() and statusFragment() but
// not error() or the data. Lines are wrapped by hand, and continuation lines are indented to the
// description column.
const char Overview[] = R"(Usage: corvane-apctl [-q | -v] COMMAND [OPTIONS] [ARGUMENTS]

Finds and configures Corvane wireless access points from scripts, with the packets
and rules of the Corvane Wireless AP Utility.

Commands:
  discover                       list the devices that answer a search
  set-ip TARGET --ip A --mask M --gateway G
                                 give a device a static address (a batch with
                                 --from FILE)
  dhcp TARGET...                 switch devices to DHCP
  upgrade IMAGE TARGET...        upload a firmware image by TFTP, several devices at
                                 a time (--all: every device a search finds)
  download-mode set-ip ADDRESS   give a device in download mode a new address
  download-mode diag --listen SECONDS
                                 print the diagnostic lines of download-mode devices
  help [COMMAND]                 show this text or a command's

A TARGET is a device's IP address, its MAC address or name:NAME (its name).
Run 'corvane-apctl COMMAND --help' for a command's options.

Options of every command, anywhere before "--":
  -q, --quiet       no status or progress on standard error, errors only
  -v, --verbose     every datagram sent and received, in hex, on standard error
  -h, --help        this text, or the command's
  -V, --version     the program's version

Data goes to standard output; progress, status and errors to standard error.
Exit status: 0 success; 1 a device reported a failure or did not answer, or the
network could not be used; 2 bad usage or bad input (nothing was sent).
)";

const char Discover[] = R"(Usage: corvane-apctl discover [--adapter IFACE]... [--wait SECONDS]
                              [--format text|json|csv | --json] [--mac-format colon|dash]
       corvane-apctl discover --watch [--interval SECONDS] [--forget SECONDS]
                              [--adapter IFACE]... [--wait SECONDS] [--json]

Broadcasts one discovery request through every usable adapter (or the named ones)
and lists each device that answers, once, in the order the answers arrive.

Options:
  --adapter IFACE   search through this adapter only; may be repeated
  --wait SECONDS    how long to collect answers (default 3, 0.1 to 3600)
  --format FORMAT   text (the default), json or csv
  --json            the same as --format json
  --mac-format F    MAC addresses as colon (00:0a:ff:3c:41:9b, as arp-scan and
                    ip neigh print them) or dash (00-0A-FF-3C-41-9B, the default)
  --watch           search again and again, printing a line per change, until
                    SIGINT or SIGTERM (then exit status 0)
  --interval SECONDS  with --watch: a search this often (default 10)
  --forget SECONDS  with --watch: a device that has not answered for this long is
                    gone (default 45; at least --interval)

text: one line per device, eight fields separated by tabs: Wireless Device, IP
Address, ESS-ID, Channel No, WEP, Mac Address (the columns of the utility's list),
then the adapter's name and address the device answered on. Tabs, line ends,
backslashes and other control characters in device texts are written as \t, \n,
\r, \\ and \xHH. On a terminal a header line comes first.

In every format standard error ends with a summary ("6 devices answered on 2
adapters in 3.0 s"); when none answered, with a hint at the usual causes.

json: one array, one object a line, the same shape for any number of devices
("[]" for none). Every object has these keys, in this order:
  name        the device's name (string)
  ip          the address it answered from, dotted decimal (string)
  essId       its ESS-ID (string)
  channel     its radio channel (number)
  wep         whether WEP is on (true or false)
  mac         its MAC address, such as "00-0A-FF-3C-41-9B" (string)
  adapter     the adapter it answered on, such as "eth0" (string)
  adapterIp   that adapter's address (string)
Control characters, DEL and the C1 controls in strings are written as \uXXXX.

csv: RFC 4180 in UTF-8, lines ended by CR LF, a header line with the keys above,
channel in decimal, wep true or false; a field with a comma, quote, line break,
other control character or blank at either end is quoted, quotes doubled. A text
that begins with =, +, -, @, a tab or a CR gets a single quote in front, so that a
spreadsheet shows a device's chosen name or ESS-ID instead of running it as a
formula; json and text keep the device's own words.

watch: each line begins with "+" for a device that appeared, "-" for one that is
gone, "=" for one whose name, address, ESS-ID, channel or WEP changed, then a tab
and the eight text fields of the device (for "-" as last seen); with --json one
object a line, the keys "event" ("+", "-" or "="), "time" (UTC, ISO 8601), the
keys above and, for "=", "changed" (the keys whose values changed). A device is
known by its MAC.

Exit status: 0 when the search ran (also when no device answered); 1 when no
adapter could search or the output could not be written; 2 for bad usage or an
adapter that is not usable.
)";

const char SetIp[] =
    R"(Usage: corvane-apctl set-ip TARGET --ip A --mask M --gateway G [--force] [--adapter IFACE]
                            [--wait SECONDS] [--dry-run]
       corvane-apctl set-ip --from FILE [--force] [--adapter IFACE] [--wait SECONDS] [--dry-run]

Gives a device a static IP address, subnet mask and default gateway. A search
finds the adapter the device answers on (only the one --adapter names, if given);
the request is broadcast through that adapter, only the answer from the address
the device answered the search from counts, and after a success the follow-up is
sent.

A TARGET is a device's IP address in plain dotted decimal (10.99.0.5; no leading
zeros, no octal or hex parts), its MAC address (00-0A-FF-3C-41-9B or
00:0a:ff:3c:41:9b) or name: and its name (name:AP-Lobby, matched exactly; refused
when two devices answer with it); each is matched against one search first. A
device named twice is done once.

Options:
  --ip A            the new address; refused: 0.0.0.0, 255.255.255.255, a first
                    field "0", a last field "0" or "255". A/PREFIX (10.99.0.12/24)
                    gives the mask too: --mask may be left out, and must agree
  --mask M          the subnet mask; refused: 0.0.0.0
  --gateway G       the default gateway
  --force           send a gateway outside the address's subnet all the same
  --dry-run         check everything and search, but send no request; prints
                    "dry run: not sent" where the answer would be
  --from FILE       a batch: CSV lines TARGET,IP,MASK,GATEWAY (RFC 4180 quoting; an
                    optional first line mac,ip,mask,gateway; blank lines and lines
                    beginning with # are skipped); - reads standard input. Every
                    line is checked before anything is sent.
  --adapter IFACE   search and send through this adapter only
  --wait SECONDS    how long the search and then each device's answer may take
                    (default 3 each, 0.1 to 3600)

Addresses, masks and gateways are plain dotted decimal: a leading zero (which the
utility's dialog reads as octal), a hex part or fewer than four parts is refused.
Also refused: a mask whose one bits do not come first (255.0.255.0), the subnet's
network or broadcast address, and a gateway outside the subnet (0.0.0.0 is no
gateway) unless --force is given.
Prints the device's answer on standard output: "Set IP OK" or "Set IP Failure ";
for a batch one line per device: TARGET as given, the answer ("no answer" or
"not found" when there is none), the device's name and its MAC, tab-separated.

Exit status: 0 every device took its address; 1 a device reported a failure, did
not answer in time or was not found (alone or in a batch); 2 bad usage or a
refused address or line (nothing was sent).
)";

const char Dhcp[] =
    R"(Usage: corvane-apctl dhcp TARGET... [--from FILE] [--adapter IFACE] [--wait SECONDS] [--dry-run]

Switches each device to DHCP. A search finds the adapter each device answers on
(only the one --adapter names, if given); only the answer from the device's
address counts, and after a success the follow-up is sent.

A TARGET is a device's IP address in plain dotted decimal (10.99.0.5; no leading
zeros, no octal or hex parts), its MAC address (00-0A-FF-3C-41-9B or
00:0a:ff:3c:41:9b) or name: and its name (name:AP-Lobby, matched exactly; refused
when two devices answer with it); each is matched against one search first. A
device named twice is done once.

Options:
  --from FILE       more targets, one a line (blank lines and lines beginning with
                    # are skipped); - reads standard input
  --adapter IFACE   search and send through this adapter only
  --wait SECONDS    how long the search and then each device's answer may take
                    (default 3 each, 0.1 to 3600)
  --dry-run         search, but send no request; prints "dry run: not sent"
                    where the answer would be

Prints the device's answer on standard output: "Set DHCP OK" or "Set DHCP Failure";
for several devices one line each: TARGET as given, the answer ("no answer" or
"not found" when there is none), the device's name and its MAC, tab-separated.

Exit status: 0 every device switched to DHCP; 1 a device reported a failure, did
not answer in time or was not found (alone or among several); 2 bad usage.
)";

const char Upgrade[] =
    R"(Usage: corvane-apctl upgrade IMAGE TARGET... [--from FILE] [--adapter IFACE] [--wait SECONDS]
                             [--parallel N] [--windowsize N] [--tftp-options on|off] [--json] [--dry-run]
       corvane-apctl upgrade IMAGE --all [--match GLOB] [--adapter IFACE] [--wait SECONDS]
                             [--parallel N] [--windowsize N] [--tftp-options on|off] [--json] [--dry-run]

Uploads the firmware image file to each device by TFTP (write request for "/",
octet mode). The request offers blksize (the largest block that fits the
adapter's MTU in one datagram, 1468 on a 1500-byte link), tsize and windowsize;
a device that acknowledges them gets a window of blocks at a time (after a loss
the window is sent again from its first unacknowledged block). A device that answers with a
plain acknowledgement gets 512-byte blocks one at a time; one that refuses the
options (TFTP error 8) or leaves two option requests unanswered gets the plain
request once more. The image is read once, before the first upload. Up to N
devices are upgraded at a time, each in its own transfer from host port 14321 of
the adapter it is reached through; one device's failure never stops the others. Each transfer
resends a lost packet after a wait that follows the measured round trip (1 ms to
1 s, doubling with each resend) and gives up after 5 seconds without progress.
The write request's first wait starts from the round trip that the search
measured for the device, but is never below 200 ms (a TFTP server may need that
long to start); for an address named without a search it is 1 s. A resent write
request may start a second TFTP server on the device, which empties the file:
when one answers after blocks went to the first, the transfer starts over once
from a fresh request (a second time, it fails: second-server), and a transfer
whose request went out again after the search's shorter wait counts as done only
once such a server would have answered.

TARGET: a device's IP address (plain dotted decimal, uploaded to through the
adapter whose subnet holds it), its MAC address or name: and its name
(name:AP-Lobby, matched exactly; refused when two devices answer with it); a MAC or
a name is found by one search and reached through the adapter it answered on,
whatever the host's routes say. Refused, with nothing sent: 0.x, 127.x, multicast,
255.255.255.255 and the network or broadcast address of an attached subnet. A
device found by the search that answered from 0.0.0.0, or from an address that
other MACs answered from too, gets nothing and fails by itself (give it a unique
address with set-ip, which reaches it by its MAC). A device named twice is
upgraded once.

Options:
  --from FILE       more targets, one a line (blank lines and lines beginning with
                    # are skipped); - reads standard input
  --all             every device that answers one search
  --match GLOB      with --all, only devices whose name or ESS-ID matches the
                    shell pattern GLOB (*, ?, [a-z]; case matters; an empty
                    pattern is refused)
  --wait SECONDS    how long the search for MACs or --all takes (default 3, 0.1
                    to 3600; a search for MACs ends when all have answered)
  --adapter IFACE   search and send through this adapter (default: every adapter
                    for the search; an address outside every attached subnet
                    goes where the host's routes choose)
  --parallel N      uploads at a time, 1 to 150 (default 8)
  --windowsize N    blocks in flight that the request offers, 1 to 64 (default 16)
  --tftp-options on|off
                    off sends the plain write request with no options: 512-byte
                    blocks, one at a time (default on)
  --json            print the summary as a JSON array, one object per device
  --dry-run         find the devices (the search runs) and print the summary,
                    each device not-sent; no upload, and the image is not read

Progress goes to standard error: on a terminal one line per running transfer, its
bar redrawn in place; otherwise one line per device when it starts and one when it
ends. Each device's outcome uses the utility's words ("Data transmit finish",
"Time Out", the device's TFTP error text). At the end a table on standard output
gives DEVICE (the address uploaded to), NAME and MAC (as the search found them;
"-" for an address named without a search; a blank in a name as \x20), STATUS
(ok, failed, stopped or not-sent), SECONDS, BYTES (acknowledged by the device),
OPTIONS (blksize=N,windowsize=N as agreed, or off,
ignored, refused, unanswered, asked) and RESULT for every device that was started;
with --json an array of objects with the keys device, name, mac, ok, outcome (finished,
device-error, refused, timed-out, out-of-sequence, stopped, not-sent, bad-options,
too-large, second-server), result, seconds, bytes, tftp_options (agreed, off,
ignored, refused, unanswered, asked), blksize, windowsize, tsize, restarted (true
when the transfer started over), for a device error tftp_error and, for a
time-out, every_block_sent (true when only the device's last acknowledgement is
missing: it may hold the whole image, as the RESULT says).

SIGINT, SIGTERM or SIGHUP ends every transfer at once: each device that has
answered gets a TFTP error packet, nothing more is sent, the summary so far is
printed and the exit status is 128 + the signal (130, 143, 129). A closed standard
error (a pipe whose reader has gone) stops the progress output, not the uploads.

Exit status: 0 every device took the image; 1 at least one did not, a MAC named
no device, or --all found none; 2 bad usage, a refused target or --from line, or
an image file that is missing, empty, too large or unreadable (with the system's
reason, such as "No such file or directory").
)";

// Shown for the bare group name. It explains no options itself but sends the reader to the two
// longer topics, whose names must stay as helpText() compares them.
const char DownloadMode[] = R"(Usage: corvane-apctl download-mode set-ip ADDRESS
       corvane-apctl download-mode diag --listen SECONDS

Talks to devices in download (boot-loader) mode on UDP port 8888 from host port
8001. Run 'corvane-apctl download-mode set-ip --help' or
'corvane-apctl download-mode diag --help' for details.
)";

// The refusals are those of downloadModeAddressProblem(), which runs before the port is opened: a
// refused address ends with 2 even while the port is busy. The failure text here is "Set IP Fail",
// not the "Set IP Failure " of the ordinary set-ip, so a script cannot share one comparison. The
// constant has the name of a class used by the command's code; the unnamed namespace keeps it
// local.
const char DownloadModeSetIp[] = R"(Usage: corvane-apctl download-mode set-ip ADDRESS

Broadcasts the download-mode Set-IP request with this address through every
adapter and waits three seconds for a device's acknowledgement. The request names
no device: every download-mode device that hears it may take the address.
Refused: 0.0.0.0, 255.255.255.255, a first field "0", a last field "0" or "255".

Prints "Set IP OK" or "Set IP Fail" on standard output.

Exit status: 0 acknowledged; 1 no acknowledgement within three seconds, or host
port 8001 is busy; 2 bad usage or a refused address.
)";

// The limit of 86400 seconds is one day (24 x 3600). The lines pass through printableText(), so a
// tab comes out as \t and a backslash doubled, next to the \xHH forms named here. Status 0 needs
// one message, not a finished test: a start notice alone is enough.
const char DownloadModeDiag[] = R"(Usage: corvane-apctl download-mode diag --listen SECONDS

Listens on host port 8001 for SECONDS (at most 86400) and prints the diagnostic
lines of download-mode devices as they arrive: "Start Testing" and an empty line
at a start notice, each text block's lines closed by an empty line, and
"Diagnostic Finish". Control characters are written as \xHH.

Exit status: 0 when at least one diagnostic message arrived; 1 when none did, or
host port 8001 is busy; 2 bad usage.
)";

} // namespace

// Compares the whole topic, with case, against the known names. A subcommand is its two words
// joined by a single blank, so "download-mode  diag" with two blanks is not found.
QString helpText(const QString &topic)
{
    if (topic == QLatin1String("discover"))
        return QString::fromLatin1(Discover);
    if (topic == QLatin1String("set-ip"))
        return QString::fromLatin1(SetIp);
    if (topic == QLatin1String("dhcp"))
        return QString::fromLatin1(Dhcp);
    if (topic == QLatin1String("upgrade"))
        return QString::fromLatin1(Upgrade);
    // Equality, not a prefix test, so this branch does not catch the two longer topics below and
    // the order of the branches does not matter.
    if (topic == QLatin1String("download-mode"))
        return QString::fromLatin1(DownloadMode);
    if (topic == QLatin1String("download-mode set-ip"))
        return QString::fromLatin1(DownloadModeSetIp);
    if (topic == QLatin1String("download-mode diag"))
        return QString::fromLatin1(DownloadModeDiag);
    // An empty topic and an unknown one both end here. The result therefore does not tell a caller
    // whether the topic exists; that must be checked separately.
    return QString::fromLatin1(Overview);
}

QString usageHint(const QString &topic)
{
    // True for a null string as well as an empty one, so a caller without a command can pass
    // QString().
    if (topic.isEmpty())
        return QStringLiteral("Run 'corvane-apctl --help' for the commands.");
    // The topic is inserted as given, without a check that it exists: "download-mode diag" gives
    // "Run 'corvane-apctl download-mode diag --help' for its options."
    return QStringLiteral("Run 'corvane-apctl %1 --help' for its options.").arg(topic);
}

} // namespace Apctl
