#pragma once

#include "platform/waitclock.h"

#include <QCoreApplication>
#include <QList>

// A clock on which every wait runs the events already pending and then ends as if
// its time had passed. It records how long each wait was meant to last.
class FakeClock : public WaitClock
{
public:
    bool waitUntil(double seconds, const std::function<bool()> &done) override
    {
        waits.append(seconds);
        if (beforeTimeOut)
            beforeTimeOut();
        QCoreApplication::processEvents();
        return done && done();
    }
    QList<double> waits;
    // Runs inside each wait, before it ends: what arrives "during" it.
    std::function<void()> beforeTimeOut;
};
