#pragma once

#include <QString>

namespace Apctl {

// The --help text of a command ("discover", "download-mode diag", ...), or the overview
// for an empty topic. docs/corvane-apctl.md carries the same texts.
QString helpText(const QString &topic);

// The line after a usage error: where to read the command's options.
QString usageHint(const QString &topic);

} // namespace Apctl
