#include "shell/devicecommands.h"

#include "hostnet/hosthelpers.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "management/targetaddress.h"
#include "platform/ipv4text.h"
#include "platform/platform.h"
#include "platform/urlopener.h"
#include "platform/userprompts.h"
#include "shell/devicelist.h"
#include "shell/dialogopener.h"

DeviceCommands::DeviceCommands(QWidget &owner, ProgramValues &values, Platform &platform,
                               DialogOpener &dialogs, const DeviceList &list, DeviceSearch &search)
    : m_owner(owner), m_values(values), m_platform(platform), m_dialogs(dialogs), m_list(list),
      m_search(search)
{
}

void DeviceCommands::noteSelection(const DeviceEntry &device)
{
    m_values.SelectedDeviceIp = device.texts.ipAddress;
    // Commands for this device go out through the adapter it answered on, named by
    // its interface: two adapters without an address share the text 0.0.0.0.
    if (!device.adapterIp.isEmpty()) {
        m_values.SelectedAdapterIp = device.adapterIp;
        m_values.SelectedAdapterInterface = device.adapter;
    }
}

const DeviceEntry *DeviceCommands::targetSelectedDevice()
{
    // A command acts on the entry selected now, whether the mouse, the keyboard or
    // the list itself selected it, and never on one listed after it.
    const DeviceEntry *device = DeviceList::deviceFromItem(m_list.selectedEntry());
    m_values.Selection.clear();
    for (const DeviceEntry &entry : m_list.selectedDevices())
        m_values.Selection.append({entry.target(), entry.texts.deviceName});
    if (!device)
        return nullptr;
    noteSelection(*device);
    if (device->texts.deviceMac.size() == 6)
        m_values.SelectedDeviceMac = device->texts.deviceMac;
    return device;
}

void DeviceCommands::openWebPage()
{
    const DeviceEntry *device = targetSelectedDevice();
    if (!device)
        return;
    const QString address = device->texts.ipAddress;
    // The address comes from the network: only a dotted IPv4 address reaches the ARP
    // tool or the browser.
    if (!isDottedIpv4(address))
        return;
    FlushArpEntry(m_platform.processes, m_values.WindowsDirectory, address);
    const QString url = QStringLiteral("http://") + address;
    if (m_platform.urls.openUrl(url))
        return;
    // Not silent: the user would wait for a browser that never comes.
    QString text = QStringLiteral("The web page %1 could not be opened").arg(url);
    const QString reason = m_platform.urls.failureReason();
    text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason + QLatin1Char('.');
    m_platform.prompts.showMessage(&m_owner, titledMessage(text, MessageBoxRequest::Icon::Exclamation));
}

void DeviceCommands::setIp()
{
    // One device's MAC goes into the request: never with several selected.
    if (!m_list.selectedEntry() || m_list.selectedCount() > 1)
        return;
    m_search.CloseSearchEndpoints();
    const DeviceEntry *device = targetSelectedDevice();
    if (device && device->texts.stateIcon == QLatin1String("Download"))
        m_dialogs.showSetIPD(&m_owner);
    else
        m_dialogs.showSetips(&m_owner);
}

void DeviceCommands::upgrade()
{
    // Without a selection the upload goes where the values already point.
    targetSelectedDevice();
    // An upload to an address that another device answered from too, or to the 0.0.0.0
    // of an unconfigured device (the host itself), could reach the wrong receiver: for
    // any such device among those chosen nothing is sent, and the box says why and what
    // to do.
    const QList<TargetAddress::Subnet> subnets = TargetAddress::attachedSubnets(m_values);
    QStringList problems;
    for (const SelectedDevice &chosen : std::as_const(m_values.Selection)) {
        const DeviceTarget &device = chosen.target;
        if (const auto problem =
                TargetAddress::uploadProblem(device, m_search.macsAnsweringFrom(device.ip), subnets);
            problem && !problems.contains(*problem))
            problems.append(*problem);
    }
    if (!problems.isEmpty()) {
        m_platform.prompts.showMessage(&m_owner, titledMessage(problems.join(QStringLiteral("\n\n")),
                                                               MessageBoxRequest::Icon::Exclamation));
        return;
    }
    m_search.CloseSearchEndpoints();
    m_dialogs.showDownload(&m_owner);
}

void DeviceCommands::diagnostic()
{
    const DeviceEntry *device = targetSelectedDevice();
    if (!device)
        return;
    m_diagnosticEssId = device->texts.essId;
    m_dialogs.layOutDiagnosticRequest(m_diagnosticEssId);
    m_dialogs.showDiagnostic(&m_owner);
}

void DeviceCommands::returnToNormal()
{
    targetSelectedDevice();
    m_dialogs.returnToNormal();
}
