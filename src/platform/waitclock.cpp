/*
 * Forwards each wait to eventwait.h and creates the shared clock on first use.
 */
#include "waitclock.h"

#include "eventwait.h"

bool EventLoopClock::waitUntil(double seconds, const std::function<bool()> &done)
{
    return ::waitUntil(seconds, done);
}

EventLoopClock &eventLoopClock()
{
    static EventLoopClock clock;
    return clock;
}
