/*
 * Turns the command line into one action and supplies the help text.
 */
#include "shell/programarguments.h"

namespace ProgramArguments {

Action read(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // Matching is exact and in order: for "--version --help" the loop returns PrintVersion at
        // the first argument, while "--Help" is passed over.
        if (argument == QLatin1String("--help"))
            return Action::PrintHelp;
        if (argument == QLatin1String("--version"))
            return Action::PrintVersion;
    }
    return Action::Run;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: corvane-ap-utility [--help | --version]\n"
        "Finds the Corvane wireless access points on every network this host is attached to,\n"
        "sets their IP configuration, uploads firmware and opens their web pages.\n"
        "It takes no other options; for scripts, see corvane-apctl.\n");
}

} // namespace ProgramArguments
