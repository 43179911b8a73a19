#include "diagnostic.h"

#include "management/programvalues.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/userprompts.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QShowEvent>
#include <QTimer>

Diagnostic::Diagnostic(ProgramValues &values, Platform &platform, QWidget *parent,
                       const DownloadModeLink &link)
    : QWidget(parent, Qt::Window), m_values(values), m_platform(platform),
      m_listener(platform.endpoints, platform.clock, link, this)
{
    setObjectName(QStringLiteral("Diagnostic"));
    setWindowTitle(QStringLiteral("Diagnostic"));
    resize(twipsToPixelsX(4680), twipsToPixelsY(3195));

    // Placed by hand, outside any layout: it keeps its size when the window is resized.
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setAccessibleName(QStringLiteral("Diagnostic messages"));
    m_list->setGeometry(twipsRect(0, 0, 4695, 3180));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);

    connect(&m_listener, &DiagnosticListener::updated, this, &Diagnostic::showUpdate);

    if (parent) {
        const QRect owner = parent->window()->geometry();
        move(owner.center() - rect().center());
    }
    load();
}

Diagnostic::~Diagnostic()
{
    m_listener.close();
}

bool Diagnostic::isListening() const
{
    return m_listener.isListening();
}

void Diagnostic::load()
{
    m_loaded = true;
    m_busyPortPending = !m_listener.open(m_values.SelectedDeviceIp);
    m_list->clear();
}

void Diagnostic::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loaded)
        load();
    // Told once the window is on screen, so that the box has something to sit on.
    if (m_busyPortPending) {
        m_busyPortPending = false;
        QTimer::singleShot(0, this, &Diagnostic::reportBusyPort);
    }
}

void Diagnostic::closeEvent(QCloseEvent *event)
{
    m_listener.close();
    m_loaded = false;
    m_busyPortPending = false;
    QWidget::closeEvent(event);
}

void Diagnostic::reportBusyPort()
{
    m_platform.prompts.showMessage(
        this, titledMessage(m_listener.busyPortText(), MessageBoxRequest::Icon::Exclamation));
}

void Diagnostic::showUpdate(const DiagnosticListUpdate &update)
{
    if (update.clearFirst)
        m_list->clear();
    m_list->addItems(update.lines);
    // Scrolling lays out the whole list, so a burst of datagrams scrolls once, after the
    // last of them: one layout per datagram let a flood of long lists stall the window.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollPending = false;
            m_list->scrollToBottom();
        });
    }
}
