#pragma once

#include <QString>
#include <optional>

class QWidget;

// Message boxes and the file-open dialog. Production shows real modal windows; tests
// record each request and answer it from a script.
struct MessageBoxRequest
{
    enum class Icon
    {
        None,
        Information,
        Exclamation,
        Critical
    };
    enum class Buttons
    {
        Ok,
        OkCancel
    };
    enum class Answer
    {
        Ok,
        Cancel
    };

    QString text;
    // Unset: the application's default caption.
    std::optional<QString> caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    Answer defaultButton = Answer::Ok;
};

class UserPrompts
{
public:
    virtual ~UserPrompts() = default;
    virtual MessageBoxRequest::Answer showMessage(QWidget *parent, const MessageBoxRequest &request) = 0;
    // `filter` in the form "Name(*.x)|*.x|Other(*.*)|*.*"; an empty result means cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &filter) = 0;

    struct SaveChoice
    {
        QString path;        // empty: cancelled
        int filterIndex = 0; // the pair of `filter` chosen, from 0
    };
    // The file-save dialog, with a filter as above. Front ends that never save keep
    // this default, which answers as if cancelled.
    virtual SaveChoice getSaveFileName(QWidget *parent, const QString &filter)
    {
        Q_UNUSED(parent)
        Q_UNUSED(filter)
        return {};
    }
};

// The program's title, also the caption of most message boxes.
inline QString programTitle()
{
    return QStringLiteral("Corvane Wireless AP Utility");
}

// A box with the title as caption and an OK button.
inline MessageBoxRequest titledMessage(const QString &text, MessageBoxRequest::Icon icon)
{
    MessageBoxRequest request;
    request.text = text;
    request.caption = programTitle();
    request.icon = icon;
    return request;
}
