#pragma once

#include "setipexchange.h"
#include "setipsession.h"

#include <QDialog>
#include <array>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QuillIPAddress;
struct Platform;
struct ProgramValues;

// The Set IP dialog: gives the device chosen in the list a static address, mask and
// gateway or switches it to DHCP. The exchange (SetIpExchange, owning `sock1`) binds,
// sends and judges the answers; the dialog lays out the controls, turns clicks into
// requests and shows the outcomes. The session, which keeps the request bytes and the
// mode from one opening to the next, is the caller's; without one, the dialog keeps
// its own. Shown with exec(); nothing waits inside it.
class Setips : public QDialog
{
    Q_OBJECT
public:
    Setips(ProgramValues &values, Platform &platform, QWidget *parent = nullptr);
    Setips(ProgramValues &values, Platform &platform, SetIpSession &session, QWidget *parent = nullptr);
    ~Setips() override;

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void load();
    void option1Selected();
    void option2Selected();
    void command2Click();
    void answered(SetIpExchange::Outcome outcome);
    void warn(const std::optional<SetIpExchange::Report> &report);

    Q_DISABLE_COPY(Setips)
    ProgramValues &m_values;
    Platform &m_platform;
    SetIpSession m_ownSession;
    SetIpExchange m_exchange;
    QGroupBox *m_frame1 = nullptr;
    QRadioButton *m_option1 = nullptr;
    QRadioButton *m_option2 = nullptr;
    std::array<QuillIPAddress *, 3> m_addresses{};
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
};
