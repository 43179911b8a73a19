#pragma once

#include <functional>

// Waits that keep the event loop running. Time comes from a monotonic clock, so a
// wait across midnight or a clock change lasts what it should, and the thread sleeps
// until the next event or the deadline instead of polling.

// Returns once more than `seconds` have passed.
void delay(double seconds);

// Returns true as soon as `done()` holds (checked after every event), false when
// `seconds` have passed first.
bool waitUntil(double seconds, const std::function<bool()> &done);
