#pragma once

#include <QObject>

// When TftpUpload's packet in flight goes out again, and when the upload gives up on
// it. TftpUpload asks for start() with each new packet and stop() when it has been
// answered; `timeout` is a tick, at which TftpUpload resends and asks givesUp(). The
// window ticks once a second and gives up at the fifth resend (RetransmissionTimer);
// the companion adapts the wait to the measured round trip (AdaptiveRetransmission).
class RetransmissionPolicy : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A new packet is in flight: its wait begins, and so does the time-out's.
    virtual void start() = 0;
    // The packet in flight has been answered.
    virtual void stop() = 0;
    // Nothing is waited for any more; no tick comes after this.
    virtual void halt() = 0;
    // Asked at a tick, after the `retransmissions`-th resend since the latest start().
    virtual bool givesUp(int retransmissions) const = 0;
    // The final block is acknowledged, but the write request went out more than once:
    // one tick when a server that a later copy started would have answered by now.
    virtual void startConfirmation() { start(); }
    // A fresh write request follows (the transfer starts over): its wait is timed as
    // the first one's, without what the earlier attempt learnt.
    virtual void restartRequest() {}

signals:
    void timeout();
};
