#pragma once

#include <functional>

// How an exchange waits for a device: production waits run the event loop until a
// monotonic deadline (eventwait.h); a test clock can end a wait at once and record
// how long it was meant to last. Timers and measurements use MonotonicClock.
class WaitClock
{
public:
    virtual ~WaitClock() = default;
    // Runs events until `done()` holds (true) or `seconds` have passed (false). A null
    // `done` waits the whole time.
    virtual bool waitUntil(double seconds, const std::function<bool()> &done) = 0;
};

// The event-loop wait of eventwait.h. It keeps no state, so one instance serves all.
class EventLoopClock : public WaitClock
{
public:
    bool waitUntil(double seconds, const std::function<bool()> &done) override;
};

EventLoopClock &eventLoopClock();
