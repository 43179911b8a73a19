#pragma once

#include <QString>

class QWidget;
struct Platform;
struct ProgramValues;

// Opens the dialogs of the device commands. The main window decides when; this
// decides how, so that the window can be tested without running modal dialogs.
class DialogOpener
{
public:
    virtual ~DialogOpener() = default;
    virtual void showSetips(QWidget *owner) = 0;
    virtual void showSetIPD(QWidget *owner) = 0;
    virtual void showDownload(QWidget *owner) = 0;
    virtual void showAbout(QWidget *owner) = 0;
    // Non-modal; brought forward unchanged when already open.
    virtual void showDiagnostic(QWidget *owner) = 0;
    // The request the Diagnostic command lays out (never sent).
    virtual void layOutDiagnosticRequest(const QString &essId) = 0;
    // The return-to-normal command: ARP flush and the request laid out (never sent).
    virtual void returnToNormal() = 0;
};
