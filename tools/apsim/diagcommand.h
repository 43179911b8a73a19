#pragma once

#include <QStringList>

// `apsim diag`: plays the diagnostic sequence of one download-mode device once
// (DiagnosticStart, one DiagnosticText per --text, DiagnosticFinish) and exits.
// Returns the process exit status.
int runDiagCommand(const QStringList &arguments);
