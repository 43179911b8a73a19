/*
 * Logs each request, then answers it from a queue, one entry per call in the order queued. With
 * nothing queued the answer is Ok, an empty file name or a default-built choice, so no user is
 * waited for.
 */
#include "recordingprompts.h"

MessageBoxRequest::Answer RecordingPrompts::showMessage(QWidget *, const MessageBoxRequest &request)
{
    messages.append(request);
    // Runs before the answer is taken, so a handler can still queue the answer to this very box.
    if (onMessage)
        onMessage(request);
    if (m_answers.empty()) {
        if (failOnUnexpected)
            unexpected = true;
        return MessageBoxRequest::Answer::Ok;
    }
    const auto answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString RecordingPrompts::getOpenFileName(QWidget *, const QString &filter)
{
    fileFilters.append(filter);
    if (m_fileNames.empty())
        return QString();
    QString name = m_fileNames.front();
    m_fileNames.pop_front();
    return name;
}

UserPrompts::SaveChoice RecordingPrompts::getSaveFileName(QWidget *, const QString &filter)
{
    fileFilters.append(filter);
    saveDialogs += 1;
    if (m_saveChoices.empty())
        return {};
    SaveChoice choice = m_saveChoices.front();
    m_saveChoices.pop_front();
    return choice;
}

QStringList RecordingPrompts::texts() const
{
    QStringList result;
    for (const auto &m : messages)
        result.append(m.text);
    return result;
}

void RecordingPrompts::clear()
{
    // Logs and queued answers go; onMessage and failOnUnexpected stay as they were set.
    messages.clear();
    fileFilters.clear();
    m_answers.clear();
    m_saveChoices.clear();
    saveDialogs = 0;
    m_fileNames.clear();
    unexpected = false;
}
