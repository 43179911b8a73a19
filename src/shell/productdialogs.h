#pragma once

#include "ipconfig/setipsession.h"
#include "shell/dialogopener.h"

#include <QPointer>

class QWidget;
class Diagnostic;
struct Platform;
struct ProgramValues;

// The real dialogs, each given the program values and the platform.
class ProductDialogs : public DialogOpener
{
public:
    ProductDialogs(ProgramValues &values, Platform &platform);
    ~ProductDialogs() override;

    void showSetips(QWidget *owner) override;
    void showSetIPD(QWidget *owner) override;
    void showDownload(QWidget *owner) override;
    void showAbout(QWidget *owner) override;
    void showDiagnostic(QWidget *owner) override;
    void layOutDiagnosticRequest(const QString &essId) override;
    void returnToNormal() override;

private:
    ProgramValues &m_values;
    Platform &m_platform;
    QPointer<QWidget> m_diagnostic;
    // The Set IP dialog's request bytes and mode, kept from one opening to the next.
    SetIpSession m_setIpSession;
};
