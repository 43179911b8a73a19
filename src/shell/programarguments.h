#pragma once

#include <QString>
#include <QStringList>

// The window program's command line. It takes no options but --help and --version,
// which print one short text and end the program before any window or search;
// anything else is ignored.
namespace ProgramArguments {

enum class Action
{
    Run,
    PrintHelp,
    PrintVersion
};

// `arguments` without the program's name; the first of the two options decides.
Action read(const QStringList &arguments);
QString helpText();

} // namespace ProgramArguments
