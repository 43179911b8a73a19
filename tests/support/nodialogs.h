#pragma once

#include "shell/dialogopener.h"

// For tests of the main window that must not open any dialog (header only: it needs
// the shell's include path, which every test that builds a `start` has).
class NoDialogs : public DialogOpener
{
public:
    void showSetips(QWidget *) override {}
    void showSetIPD(QWidget *) override {}
    void showDownload(QWidget *) override {}
    void showAbout(QWidget *) override {}
    void showDiagnostic(QWidget *) override {}
    void layOutDiagnosticRequest(const QString &) override {}
    void returnToNormal() override {}
};
