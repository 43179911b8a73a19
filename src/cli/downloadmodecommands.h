#pragma once

#include <QString>
#include <optional>

struct ApctlEnvironment;

namespace Apctl {
struct Invocation;

// The download-mode Set-IP dialog's refusal of an address, or nothing.
std::optional<QString> downloadModeAddressProblem(const QString &address);

// corvane-apctl download-mode set-ip: the request broadcast from host port 8001 and
// the three-second wait for an acknowledgement.
int runDownloadModeSetIp(ApctlEnvironment &environment, const Invocation &invocation);

// corvane-apctl download-mode diag: the diagnostic window's lines, printed as the
// messages arrive, for --listen seconds.
int runDiagnosticListen(ApctlEnvironment &environment, const Invocation &invocation);

} // namespace Apctl
