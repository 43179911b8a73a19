#pragma once

struct ApctlEnvironment;

namespace Apctl {
struct Invocation;

// corvane-apctl discover: one search, the replies collected for --wait seconds, then
// printed as lines or as one JSON array.
int runDiscover(ApctlEnvironment &environment, const Invocation &invocation);

} // namespace Apctl
