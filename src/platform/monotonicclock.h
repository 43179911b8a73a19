#pragma once

#include <QtGlobal>

// Time for timers and measurements: a monotonic count of nanoseconds that no clock
// change or midnight moves. Tests hand in a clock of their own to step through time.
class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;
    virtual qint64 nanoseconds() const = 0;

    // The system's steady clock; it holds no state, so every user may share it.
    static const MonotonicClock &steady();
};
