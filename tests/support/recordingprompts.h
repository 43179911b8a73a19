#pragma once

#include "platform/userprompts.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

// Records every message box and file dialog and answers from a script. A box that
// the test did not expect (no answer queued and `failOnUnexpected`) is recorded and
// answered Ok, and `unexpected` says so, so the test can fail instead of blocking.
class RecordingPrompts : public UserPrompts
{
public:
    MessageBoxRequest::Answer showMessage(QWidget *parent, const MessageBoxRequest &request) override;
    QString getOpenFileName(QWidget *parent, const QString &filter) override;
    // The save dialog: records the filter (also in fileFilters) and answers the queued choice.
    SaveChoice getSaveFileName(QWidget *parent, const QString &filter) override;

    void queueAnswer(MessageBoxRequest::Answer answer) { m_answers.push_back(answer); }
    void queueFileName(const QString &name) { m_fileNames.push_back(name); }
    void queueSaveChoice(const QString &path, int filterIndex)
    {
        m_saveChoices.push_back({path, filterIndex});
    }
    // Runs inside showMessage, before it returns (e.g. to inspect state during a box).
    std::function<void(const MessageBoxRequest &)> onMessage;

    QList<MessageBoxRequest> messages;
    QStringList fileFilters;
    int saveDialogs = 0;
    bool failOnUnexpected = false;
    bool unexpected = false;

    QStringList texts() const;
    void clear();

private:
    std::deque<MessageBoxRequest::Answer> m_answers;
    std::deque<QString> m_fileNames;
    std::deque<SaveChoice> m_saveChoices;
};
