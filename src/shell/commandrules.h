#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Which of the window's commands can be given, by the rules of its events: each
// event enables or disables a fixed set of commands, and a command that reaches one
// device (Set IP sends that device's MAC) also waits while several are selected. No
// widgets: the window shows the states on its actions and buttons.
class CommandRules
{
public:
    enum class Command
    {
        Open,
        Save,
        SaveAs,
        Connect,
        Delete,
        DeleteAll,
        SetIp,
        Diagnostic,
        Upgrade,
        HelpTopics,
        PopupSetIp,
        PopupUpgrade,
        PopupReturnToNormal,
        PopupDiagnostic,
        DeleteButton,
        SearchButton,
    };
    static constexpr std::size_t CommandCount = static_cast<std::size_t>(Command::SearchButton) + 1;

    enum class Event
    {
        StartUp,
        ListCleared,   // a search empties the list
        SearchStarted, // the adapters are enumerated
        SearchButtonPressed,
        SearchButtonDone,
        DeviceListed,
        AdminOpenedWithoutSelection,
        LeftPressOnEntry,
        RightReleaseOnEntry,
        RightReleaseOnNothing,
        ListEmptied // the last entry or all entries deleted
    };

    CommandRules();

    // The commands whose state the event sets, the others unchanged.
    std::vector<Command> apply(Event event);
    void setSelectedCount(int count) { m_selectedCount = count; }
    // What the rules say, and whether the command can be given now.
    bool enabledByRules(Command command) const { return m_byRules[index(command)]; }
    bool enabled(Command command) const;
    static bool reachesOneDevice(Command command);
    // The commands whose state follows the number of selected devices too.
    static constexpr Command OneDeviceCommands[] = {Command::SetIp, Command::PopupSetIp};

private:
    static std::size_t index(Command command) { return static_cast<std::size_t>(command); }
    void set(std::initializer_list<Command> commands, bool enabled, std::vector<Command> &changed);

    std::array<bool, CommandCount> m_byRules{};
    int m_selectedCount = 0;
};
