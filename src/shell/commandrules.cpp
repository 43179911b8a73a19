#include "shell/commandrules.h"

using Command = CommandRules::Command;

CommandRules::CommandRules()
{
    // Before the first event every command stands as built: the pop-up's Set IP and
    // Upgrade wait for an entry.
    m_byRules.fill(true);
    m_byRules[index(Command::PopupSetIp)] = false;
    m_byRules[index(Command::PopupUpgrade)] = false;
}

void CommandRules::set(std::initializer_list<Command> commands, bool enabled, std::vector<Command> &changed)
{
    for (Command command : commands) {
        m_byRules[index(command)] = enabled;
        changed.push_back(command);
    }
}

std::vector<Command> CommandRules::apply(Event event)
{
    using C = Command;
    std::vector<Command> changed;
    switch (event) {
    case Event::StartUp:
        set({C::Delete, C::DeleteAll, C::Upgrade, C::Open, C::Save, C::SaveAs, C::Connect, C::HelpTopics,
             C::DeleteButton},
            false, changed);
        set({C::SetIp}, true, changed);
        break;
    case Event::ListCleared:
        set({C::SaveAs}, false, changed);
        break;
    case Event::SearchStarted:
        set({C::Connect}, false, changed);
        break;
    case Event::SearchButtonPressed:
        set({C::DeleteButton, C::SearchButton}, false, changed);
        break;
    case Event::SearchButtonDone:
        set({C::SearchButton}, true, changed);
        break;
    case Event::DeviceListed:
        set({C::Delete, C::DeleteAll, C::Connect, C::Upgrade, C::SetIp, C::SaveAs, C::DeleteButton}, true,
            changed);
        break;
    case Event::AdminOpenedWithoutSelection:
        set({C::SetIp, C::Upgrade}, false, changed);
        break;
    case Event::LeftPressOnEntry:
        set({C::Upgrade, C::SetIp, C::Connect}, true, changed);
        break;
    case Event::RightReleaseOnEntry:
        set({C::PopupReturnToNormal}, false, changed);
        set({C::PopupUpgrade, C::Upgrade, C::SetIp, C::PopupSetIp, C::PopupDiagnostic, C::Diagnostic,
             C::Connect},
            true, changed);
        break;
    case Event::RightReleaseOnNothing:
        set({C::PopupUpgrade, C::Upgrade}, false, changed);
        break;
    case Event::ListEmptied:
        set({C::Delete, C::DeleteAll, C::Connect, C::SaveAs, C::DeleteButton}, false, changed);
        break;
    }
    return changed;
}

bool CommandRules::reachesOneDevice(Command command)
{
    // Set IP sends one device's MAC: with several selected it waits until one is left.
    for (Command oneDevice : OneDeviceCommands)
        if (command == oneDevice)
            return true;
    return false;
}

bool CommandRules::enabled(Command command) const
{
    return enabledByRules(command) && !(reachesOneDevice(command) && m_selectedCount > 1);
}
