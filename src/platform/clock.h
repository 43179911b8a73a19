#pragma once

#include <QtGlobal>

#include <functional>

// Time as the program sees it: a monotonic count that no clock change or midnight
// moves, for timers and measurements, and waits that keep the event loop running
// until a deadline on it, for the exchanges. Tests hand in a clock of their own that
// moves only when they move it and ends a wait at once (tests/support/fakeclock.h).
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 nanoseconds() const = 0;
    // Runs events until `done()` holds (true) or `seconds` have passed (false). A null
    // `done` waits the whole time.
    virtual bool waitUntil(double seconds, const std::function<bool()> &done) = 0;
    // Runs events until `seconds` have passed.
    void delay(double seconds) { waitUntil(seconds, nullptr); }
};

// The system's steady clock and the event-loop wait of eventwait.h. It keeps no
// state, so one instance serves all.
Clock &systemClock();
