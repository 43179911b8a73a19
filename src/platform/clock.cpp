#include "clock.h"

#include "eventwait.h"

#include <chrono>

namespace {

class SystemClock final : public Clock
{
public:
    qint64 nanoseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool waitUntil(double seconds, const std::function<bool()> &done) override
    {
        return ::waitUntil(seconds, done);
    }
};

} // namespace

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}
