#pragma once

class QSessionManager;

// The desktop session is ending (the session manager's commit-data request), as the
// exit question needs it: whether the user may be asked now, and the two answers.
class SessionEnd
{
public:
    virtual ~SessionEnd() = default;
    virtual bool allowsInteraction() = 0;
    // Keep the session: the user chose to stay.
    virtual void cancel() = 0;
    // Asking is over; the session may end.
    virtual void release() = 0;
};

// The real request of the session manager.
class QtSessionEnd : public SessionEnd
{
public:
    explicit QtSessionEnd(QSessionManager &manager) : m_manager(manager) {}
    bool allowsInteraction() override;
    void cancel() override;
    void release() override;

private:
    QSessionManager &m_manager;
};
