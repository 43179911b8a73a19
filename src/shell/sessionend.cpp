/*
 * Passes the three session-end calls straight to the QSessionManager held by reference.
 */
#include "shell/sessionend.h"

#include <QSessionManager>

bool QtSessionEnd::allowsInteraction()
{
    return m_manager.allowsInteraction();
}

void QtSessionEnd::cancel()
{
    m_manager.cancel();
}

void QtSessionEnd::release()
{
    m_manager.release();
}
