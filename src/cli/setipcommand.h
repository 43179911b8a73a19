#pragma once

#include <QString>
#include <optional>

struct ApctlEnvironment;

namespace Apctl {
struct Invocation;

// The refusal of a static request's input, in the words of the Set IP dialog where it
// has them; nothing when the request may go out. Beyond the dialog's checks: plain
// dotted decimal only, a contiguous mask, not the subnet's network or broadcast
// address, and a gateway inside the subnet (or 0.0.0.0) unless `force`.
std::optional<QString> staticInputProblem(const QString &ip, const QString &mask, const QString &gateway,
                                          bool force = false);

// corvane-apctl set-ip and dhcp: the Set IP dialog's request through the adapter the
// device answered on, a bounded wait for its reply, and the follow-up after a success.
int runSetIp(ApctlEnvironment &environment, const Invocation &invocation);

} // namespace Apctl
