/*
 * Answers a message box with its default button and keeps the text for later.
 */
#include "consoleprompts.h"

MessageBoxRequest::Answer ConsolePrompts::showMessage(QWidget *, const MessageBoxRequest &request)
{
    m_messages.append(request.text);
    return request.defaultButton;
}

QString ConsolePrompts::getOpenFileName(QWidget *, const QString &)
{
    return QString();
}
