#pragma once

#include "userprompts.h"

#include <QStringList>

// The message boxes of the shared code (the adapter enumeration's two failures) as
// texts. The command that ran the code decides whether and how to print them.
class ConsolePrompts : public UserPrompts
{
public:
    MessageBoxRequest::Answer showMessage(QWidget *parent, const MessageBoxRequest &request) override;
    // There is no one to ask: a file dialog is always cancelled.
    QString getOpenFileName(QWidget *parent, const QString &filter) override;

    const QStringList &messages() const { return m_messages; }

private:
    QStringList m_messages;
};
