#pragma once

#include <QStringList>

struct ApctlEnvironment;

namespace Apctl {

// Reads the command line (without the program's name), runs the command and returns
// the exit status. Nothing is sent before the command line and the input have passed.
int run(ApctlEnvironment &environment, const QStringList &arguments);

} // namespace Apctl
