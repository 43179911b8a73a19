#pragma once

#include <QtGlobal>

// The retransmission time-out of RFC 6298 from measured round trips: a smoothed round
// trip and its variation (gains 1/8 and 1/4), RTO = SRTT + max(G, 4 * RTTVAR), held
// between a floor and a ceiling, doubled by each back-off up to the ceiling. Before the
// first sample the time-out is the ceiling, or what a seed would give as a first sample.
// Pure arithmetic in nanoseconds.
class RoundTripEstimator
{
public:
    static constexpr qint64 Floor = 1'000'000;       // 1 ms
    static constexpr qint64 Ceiling = 1'000'000'000; // 1 s, also the first time-out
    static constexpr qint64 Granularity = 1'000'000; // 1 ms

    // A round trip of a packet that was sent once (Karn: never one that was resent).
    void sample(qint64 roundTrip);
    // A round trip measured elsewhere (the search): the time-out until the first sample,
    // which then counts as the first.
    void seed(qint64 roundTrip);
    // The time-out of a first sample of `roundTrip`.
    static qint64 firstTimeout(qint64 roundTrip); // The wait for an answer ran out: the next one is twice as
                                                  // long, up to the ceiling.
    void backOff();
    qint64 timeout() const { return m_timeout; }
    qint64 smoothed() const { return m_smoothed; }
    qint64 variation() const { return m_variation; }

private:
    bool m_sampled = false;
    qint64 m_smoothed = 0;
    qint64 m_variation = 0;
    qint64 m_timeout = Ceiling;
};
