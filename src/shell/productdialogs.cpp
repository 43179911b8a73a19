#include "productdialogs.h"

#include "frmabout.h"
#include "platform.h"
#include "programvalues.h"

#if __has_include("setips.h")
#include "setips.h"
#define HAVE_SETIPS 1
#endif
#if __has_include("download.h")
#include "download.h"
#define HAVE_DOWNLOAD 1
#endif
#if __has_include("setipd.h") && __has_include("diagnostic.h")
#include "diagnostic.h"
#include "downloadmodeprotocol.h"
#include "setipd.h"
#define HAVE_DOWNLOADMODE 1
#endif

ProductDialogs::ProductDialogs(ProgramValues &values, Platform &platform) : m_values(values), m_platform(platform) {}

ProductDialogs::~ProductDialogs()
{
    delete m_diagnostic;
}

void ProductDialogs::showSetips(QWidget *owner)
{
#ifdef HAVE_SETIPS
    Setips dialog(m_values, m_platform, owner);
    dialog.exec();
#else
    Q_UNUSED(owner)
#endif
}

void ProductDialogs::showSetIPD(QWidget *owner)
{
#ifdef HAVE_DOWNLOADMODE
    SetIPD dialog(m_values, m_platform, owner);
    dialog.exec();
#else
    Q_UNUSED(owner)
#endif
}

void ProductDialogs::showDownload(QWidget *owner)
{
#ifdef HAVE_DOWNLOAD
    Download dialog(m_values, m_platform, owner);
    dialog.exec();
#else
    Q_UNUSED(owner)
#endif
}

void ProductDialogs::showAbout(QWidget *owner)
{
    frmAbout dialog(owner);
    dialog.exec();
}

void ProductDialogs::showDiagnostic(QWidget *owner)
{
#ifdef HAVE_DOWNLOADMODE
    if (!m_diagnostic) {
        auto *window = new Diagnostic(m_values, m_platform, owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_diagnostic = window;
    }
    m_diagnostic->show();
    m_diagnostic->raise();
    m_diagnostic->activateWindow();
#else
    Q_UNUSED(owner)
#endif
}

void ProductDialogs::layOutDiagnosticRequest(const QString &essId)
{
#ifdef HAVE_DOWNLOADMODE
    // Laid out only: no reply to it is defined, so nothing is sent.
    const QByteArray request = DiagnosticRequest(essId);
    Q_UNUSED(request)
#else
    Q_UNUSED(essId)
#endif
}

void ProductDialogs::returnToNormal()
{
#ifdef HAVE_DOWNLOADMODE
    ReturnToNormal(m_values, m_platform.processes);
#endif
}
