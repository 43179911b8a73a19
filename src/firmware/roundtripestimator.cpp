/*
 * Turns measured round trips into a bounded wait: a sample replaces a seeded or backed-off value,
 * and a back-off doubles the current one.
 */
#include "roundtripestimator.h"

#include <algorithm>

void RoundTripEstimator::sample(qint64 roundTrip)
{
    roundTrip = std::max<qint64>(roundTrip, 0);
    if (!m_sampled) {
        m_sampled = true;
        m_smoothed = roundTrip;
        m_variation = roundTrip / 2;
    } else {
        const qint64 deviation = m_smoothed > roundTrip ? m_smoothed - roundTrip : roundTrip - m_smoothed;
        // Updated before m_smoothed, whose old value it needs: 8 ms smoothed, 4 ms variation and a
        // 16 ms sample give 5 ms, then 9 ms, so a 29 ms time-out.
        m_variation = (3 * m_variation + deviation) / 4;
        m_smoothed = (7 * m_smoothed + roundTrip) / 8;
    }
    m_timeout = std::clamp(m_smoothed + std::max(Granularity, 4 * m_variation), Floor, Ceiling);
}

qint64 RoundTripEstimator::firstTimeout(qint64 roundTrip)
{
    roundTrip = std::max<qint64>(roundTrip, 0);
    return std::clamp(roundTrip + std::max(Granularity, 4 * (roundTrip / 2)), Floor, Ceiling);
}

void RoundTripEstimator::seed(qint64 roundTrip)
{
    if (!m_sampled)
        m_timeout = firstTimeout(roundTrip);
}

void RoundTripEstimator::backOff()
{
    m_timeout = std::min(2 * m_timeout, Ceiling);
}
