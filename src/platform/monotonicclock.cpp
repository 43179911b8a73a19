/*
 * Supplies the shared clock from std::chrono::steady_clock. Its starting point is unspecified, so
 * only the difference between two readings has a meaning.
 */
#include "monotonicclock.h"

#include <chrono>

namespace {

class SteadyClock final : public MonotonicClock
{
public:
    qint64 nanoseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

const MonotonicClock &MonotonicClock::steady()
{
    // Built on first use, once, even when several threads arrive together.
    static const SteadyClock clock;
    return clock;
}
