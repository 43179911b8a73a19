#pragma once

#include "shell/dialogopener.h"

#include <QStringList>
#include <functional>

// The dialog opener of the main window's tests: opens nothing, and records each
// dialog the window asked for by its design name ("Setips", "SetIPD", "Download",
// "frmAbout", "Diagnostic", "DiagnosticRequest", "ReturnToNormal").
class RecordingDialogs : public DialogOpener
{
public:
    void showSetips(QWidget *) override { note("Setips"); }
    void showSetIPD(QWidget *) override { note("SetIPD"); }
    void showDownload(QWidget *) override { note("Download"); }
    void showAbout(QWidget *) override { note("frmAbout"); }
    void showDiagnostic(QWidget *) override { note("Diagnostic"); }
    void layOutDiagnosticRequest(const QString &) override { note("DiagnosticRequest"); }
    void returnToNormal() override { note("ReturnToNormal"); }

    QStringList opened;
    // Runs as each is recorded: what the window's values hold at that moment.
    std::function<void(const QString &)> onOpen;

private:
    void note(const char *name)
    {
        opened.append(QLatin1String(name));
        if (onOpen)
            onOpen(opened.last());
    }
};
