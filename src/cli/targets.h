#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QIODevice;

// The devices a command acts on, as the user names them: an IPv4 address, a MAC
// address or "name:" and the device's name, on the command line or one a line from a
// file. Only the form is read here; a MAC or a name becomes an address (or an address
// a MAC) through one search, in the commands.
namespace Apctl {

struct Target
{
    enum class Kind
    {
        Ip,
        Mac,
        Name
    };
    Kind kind = Kind::Ip;
    // As typed, for messages and result lines.
    QString text;
    // Kind::Ip: the address in plain dotted decimal. Kind::Mac: the six bytes.
    // Kind::Name: the device's name, matched exactly.
    QString ip;
    QByteArray mac;
    QString name;

    // The same device named the same way: "00:0a:.." and "00-0A-.." are one target.
    bool sameAs(const Target &other) const
    {
        if (kind != other.kind)
            return false;
        return kind == Kind::Ip ? ip == other.ip : kind == Kind::Mac ? mac == other.mac : name == other.name;
    }
};

// Four decimal numbers 0..255 joined by dots, without leading zeros, signs or blanks:
// what the companion takes as an address. "10.99.0.033", "010.1.1.1", "0x0a.1.1.1",
// "10.1.1" are refused (the window's control reads some of these as octal).
bool isPlainDottedDecimal(const QString &text);

// Six pairs of hex digits joined by "-" or ":" (one kind throughout), either case.
std::optional<QByteArray> parseMacText(const QString &text);

// An IP address, a MAC address or "name:NAME" (NAME not empty); nothing otherwise.
std::optional<Target> parseTarget(const QString &text);
// The message for a text that parseTarget() refused.
QString targetProblem(const QString &text);

// One static address of a set-ip batch.
struct StaticAssignment
{
    Target target;
    QString ip;
    QString mask;
    QString gateway;
    // Where it was read: "hosts.csv:4", or empty for the command line.
    QString origin;
};

// Where --from reads its lines.
struct TargetSource
{
    QStringList lines; // without line ends
    QString name;      // the file's name, or "standard input"
    QString problem;   // why it could not be read
};

// The whole of a --from FILE, or standard input for "-" (from `input`). At most 4 MiB.
TargetSource readTargetSource(const QString &path, QIODevice *input);

// Line numbers are 1-based. Blank lines and lines beginning with "#" are skipped.
struct TargetLines
{
    QList<Target> targets;
    QList<StaticAssignment> assignments;
    QString problem; // "FILE:LINE: ..." for the first refused line
};

// One target a line (dhcp, upgrade).
TargetLines parseTargetLines(const TargetSource &source);
// CSV lines TARGET,IP,MASK,GATEWAY (RFC 4180 quoting), with an optional header line
// "mac,ip,mask,gateway" (case does not matter) first (set-ip).
TargetLines parseAssignmentLines(const TargetSource &source);

// The fields of one CSV line (RFC 4180: quoted fields, doubled quotes); nothing for an
// unclosed quote or text after a closing quote.
std::optional<QStringList> splitCsvLine(const QString &line);

// Shell-style wildcard match of a whole text: "*" any run, "?" one character,
// "[abc]", "[a-z]", "[!x]" a set, "\" takes the next character as it is.
bool globMatch(const QString &pattern, const QString &text);

} // namespace Apctl
