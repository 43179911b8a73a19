#pragma once

#include "platform/clock.h"

#include <QCoreApplication>
#include <QList>

// A clock that moves only when the test moves `now` (nanoseconds), and on which every
// wait runs the events already pending and then ends as if its time had passed. It
// records how long each wait was meant to last.
class FakeClock : public Clock
{
public:
    qint64 nanoseconds() const override { return now; }
    bool waitUntil(double seconds, const std::function<bool()> &done) override
    {
        waits.append(seconds);
        if (beforeTimeOut)
            beforeTimeOut();
        QCoreApplication::processEvents();
        return done && done();
    }
    // Not zero, so that a time of zero never passes for "not yet set".
    qint64 now = 1'000'000'000;
    QList<double> waits;
    // Runs inside each wait, before it ends: what arrives "during" it.
    std::function<void()> beforeTimeOut;
};
