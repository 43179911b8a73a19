/*
 * Opens the dialogs and runs the return-to-normal command for the main window. The Set IP,
 * download and About dialogs live on the stack and block in exec() until closed. The diagnostic
 * window lives on the heap and is reused while it is open.
 */
#include "shell/productdialogs.h"

#include "about/frmabout.h"
#include "downloadmode/diagnostic.h"
#include "downloadmode/downloadmodeprotocol.h"
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "ipconfig/setips.h"
#include "management/programvalues.h"
#include "platform/platform.h"

ProductDialogs::ProductDialogs(ProgramValues &values, Platform &platform)
    : m_values(values), m_platform(platform)
{
}

ProductDialogs::~ProductDialogs()
{
    // The QPointer is null once the window has deleted itself or gone with its owner, and deleting
    // null does nothing.
    delete m_diagnostic;
}

void ProductDialogs::showSetips(QWidget *owner)
{
    Setips dialog(m_values, m_platform, m_setIpSession, owner);
    dialog.exec();
}

void ProductDialogs::showSetIPD(QWidget *owner)
{
    SetIPD dialog(m_values, m_platform, owner);
    dialog.exec();
}

void ProductDialogs::showDownload(QWidget *owner)
{
    Download dialog(m_values, m_platform, owner);
    dialog.exec();
}

void ProductDialogs::showAbout(QWidget *owner)
{
    frmAbout dialog(owner);
    dialog.exec();
}

void ProductDialogs::showDiagnostic(QWidget *owner)
{
    if (!m_diagnostic) {
        auto *window = new Diagnostic(m_values, m_platform, owner);
        // Closing deletes the window, which resets the QPointer, so the next call builds a new
        // one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_diagnostic = window;
    }
    m_diagnostic->show();
    m_diagnostic->raise();
    m_diagnostic->activateWindow();
}

void ProductDialogs::layOutDiagnosticRequest(const QString &essId)
{
    // Laid out only: no reply to it is defined, so nothing is sent.
    const QByteArray request = DiagnosticRequest(essId);
    Q_UNUSED(request)
}

void ProductDialogs::returnToNormal()
{
    ReturnToNormal(m_values, m_platform.processes);
}
