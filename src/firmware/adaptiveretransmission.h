#pragma once

#include "retransmissionpolicy.h"
#include "roundtripestimator.h"

#include <QBasicTimer>
#include <optional>

class Clock;

// The companion's retransmission: the wait for an answer follows the measured round
// trip (RoundTripEstimator, from packets answered at their first send), doubles with
// each resend up to one second, and the upload gives up when five seconds have passed
// since the latest new packet (the latest progress) without its answer. The last tick
// comes exactly then. Like RetransmissionTimer, its timer is not re-registered for
// every block: a tick that comes before the current deadline waits out the rest.
//
// Seeded with the round trip that the search measured, the write request waits that
// round trip's time-out, but never less than WriteRequestFloor: the search timed the
// device's management responder, and a TFTP server must start (and open the file)
// before it answers; a copy of the request sent while the first server is merely slow
// starts a second one. Until a data packet has been answered at its first send, the
// data phase waits the seed's time-out. Without a seed the request waits the ceiling.
class AdaptiveRetransmission : public RetransmissionPolicy
{
    Q_OBJECT
public:
    static constexpr qint64 TimeOut = 5'000'000'000;         // 5 s without progress
    static constexpr qint64 WriteRequestFloor = 200'000'000; // 200 ms

    explicit AdaptiveRetransmission(const Clock &clock, QObject *parent = nullptr);

    void start() override;
    void stop() override;
    void halt() override;
    bool givesUp(int retransmissions) const override;
    // Until the latest write request has been out twice as long as the first answer
    // took to come (from the first request): the time a second server has to show.
    // Only where a seed shortened the request's wait: with the 1 s of an unseeded one
    // (the window's, and the companion's before the seed), the tick comes at once.
    void startConfirmation() override;
    void restartRequest() override;

    // The round trip the search measured (nanoseconds); before the first start().
    // Unknown leaves the waits as they were.
    void seed(std::optional<qint64> roundTrip);
    // The write request's wait: before the first answer, the next resend comes this
    // long after the latest one (doubling up to the ceiling).
    qint64 requestTimeout() const { return m_requestTimeout; }
    const RoundTripEstimator &estimator() const { return m_estimator; }
    bool waiting() const { return m_waiting; }
    // When the next tick is due, in nanoseconds on the clock.
    qint64 deadline() const { return m_deadline; }
    // Runs a tick now if one is due: what the timer does when it expires.
    void expire();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void arm(qint64 now);

    Q_DISABLE_COPY(AdaptiveRetransmission)
    const Clock &m_clock;
    RoundTripEstimator m_estimator;
    QBasicTimer m_timer;
    qint64 m_timerDue = 0;
    qint64 m_sentAt = 0;
    qint64 m_deadline = 0;
    int m_resends = 0;
    bool m_waiting = false;
    // Before the first answer: the write request's own wait, and when it went out.
    bool m_answered = false;
    qint64 m_requestTimeout = RoundTripEstimator::Ceiling;
    qint64 m_firstRequestAt = 0;
    qint64 m_lastRequestAt = 0;
    qint64 m_answeredAt = 0;
    bool m_confirming = false;
    bool m_seeded = false;
};
