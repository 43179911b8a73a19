#pragma once

#include "platform/clock.h"

#include <QList>

// A clock that moves only when the test moves it, so that no test depends on how fast
// the machine runs. A wait runs the events already pending and the actions that come
// due within it (at()), each at its time, and then ends as if its time had passed.
// It records how long each wait was meant to last.
class FakeClock : public Clock
{
public:
    qint64 nanoseconds() const override { return now; }
    bool waitUntil(double seconds, const std::function<bool()> &done) override;

    // Runs `action` once `seconds` from now have passed: inside a wait that reaches that
    // time, or in advance(). Actions due at one time run in the order given.
    void at(double seconds, std::function<void()> action);
    // Moves the clock on by `seconds`, running the actions that come due on the way.
    void advance(double seconds);

    static qint64 toNanoseconds(double seconds);

    // Not zero, so that a time of zero never passes for "not yet set".
    qint64 now = 1'000'000'000;
    QList<double> waits;
    // Runs inside each wait, before it ends: what arrives "during" it.
    std::function<void()> beforeTimeOut;

private:
    struct Action
    {
        qint64 due;
        std::function<void()> run;
    };
    bool hasDue(qint64 deadline) const;
    // Takes the first action due by `deadline`, and moves the clock to its time.
    bool runNextDue(qint64 deadline);
    QList<Action> m_actions;
};
