/*
 * Replays window events on a bare rules object and reads back which commands end up enabled. The
 * data-driven test applies a prefix of earlier events, copies the object, applies one more event,
 * and holds both the reported changes and the final states against the row's lists. Two further
 * tests cover how the number of selected devices combines with those rules, and what it takes to
 * bring the pop-up items on. The order of the apply() and setSelectedCount() calls is the whole
 * input, so no widget is needed.
 */
#include "shell/commandrules.h"

#include <QTest>

#include <algorithm>

using Command = CommandRules::Command;
using Event = CommandRules::Event;

// Test data columns are stored through the meta-type system, so the list types are declared before
// addColumn() and QFETCH name them. The macro has to stay outside the namespace below.
Q_DECLARE_METATYPE(QList<Event>)
Q_DECLARE_METATYPE(QList<Command>)

namespace {

// apply() returns a std::vector, which has no contains() of its own as the QList columns have.
bool contains(const std::vector<Command> &commands, Command command)
{
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

} // namespace

// The enable rules without a window: what each event sets, and what it leaves alone
// (the window keeps a command's state from elsewhere unless an event sets it).
class TestCommandRules : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the earlier events, the event under test and the commands it must set on or
    // off. A command in neither list must not be reported and must keep its state, so a rule that
    // touches one command too many fails the row.
    void events_data()
    {
        QTest::addColumn<QList<Event>>("before");
        QTest::addColumn<Event>("event");
        QTest::addColumn<QList<Command>>("on");
        QTest::addColumn<QList<Command>>("off");

        using C = Command;
        using E = Event;
        // One search with one answer: the start of most rows. DeviceListed has turned on Connect,
        // SaveAs and the delete commands here, so a later event has something to turn off.
        const QList<Event> listed{E::StartUp, E::ListCleared, E::SearchStarted, E::DeviceListed};
        QTest::addRow("start-up") << QList<Event>{} << E::StartUp << QList<Command>{C::SetIp}
                                  << QList<Command>{C::Delete,  C::DeleteAll,  C::Upgrade,
                                                    C::Open,    C::Save,       C::SaveAs,
                                                    C::Connect, C::HelpTopics, C::DeleteButton};
        QTest::addRow("a search empties the list")
            << listed << E::ListCleared << QList<Command>{} << QList<Command>{C::SaveAs};
        QTest::addRow("the adapters enumerated")
            << listed << E::SearchStarted << QList<Command>{} << QList<Command>{C::Connect};
        QTest::addRow("search button pressed") << listed << E::SearchButtonPressed << QList<Command>{}
                                               << QList<Command>{C::DeleteButton, C::SearchButton};
        QTest::addRow("search button done, delete button still off")
            << QList<Event>{E::StartUp, E::SearchButtonPressed} << E::SearchButtonDone
            << QList<Command>{C::SearchButton} << QList<Command>{};
        QTest::addRow("a device listed")
            << QList<Event>{E::StartUp, E::ListCleared, E::SearchStarted} << E::DeviceListed
            << QList<Command>{C::Delete, C::DeleteAll, C::Connect,     C::Upgrade,
                              C::SetIp,  C::SaveAs,    C::DeleteButton}
            << QList<Command>{};
        QTest::addRow("admin menu without a selection")
            << listed << E::AdminOpenedWithoutSelection << QList<Command>{}
            << QList<Command>{C::SetIp, C::Upgrade};
        // The two extra events first turn SetIp, Upgrade and Connect off, so the press has to
        // bring all three back.
        QTest::addRow("left press on an entry")
            << (listed + QList<Event>{E::AdminOpenedWithoutSelection, E::SearchStarted})
            << E::LeftPressOnEntry << QList<Command>{C::Upgrade, C::SetIp, C::Connect} << QList<Command>{};
        // Upgrade, SetIp and Connect are already on after the prefix and still stand in this list:
        // apply() reports what an event sets, not just what flips.
        QTest::addRow("right release on an entry")
            << listed << E::RightReleaseOnEntry
            << QList<Command>{C::PopupUpgrade,    C::Upgrade,    C::SetIp,  C::PopupSetIp,
                              C::PopupDiagnostic, C::Diagnostic, C::Connect}
            << QList<Command>{C::PopupReturnToNormal};
        QTest::addRow("right release on nothing")
            << (listed + QList<Event>{E::RightReleaseOnEntry}) << E::RightReleaseOnNothing << QList<Command>{}
            << QList<Command>{C::PopupUpgrade, C::Upgrade};
        QTest::addRow("list emptied, Set IP and Upgrade left as they were")
            << listed << E::ListEmptied << QList<Command>{}
            << QList<Command>{C::Delete, C::DeleteAll, C::Connect, C::SaveAs, C::DeleteButton};
    }
    void events()
    {
        QFETCH(QList<Event>, before);
        QFETCH(Event, event);
        QFETCH(QList<Command>, on);
        QFETCH(QList<Command>, off);
        CommandRules rules;
        for (Event earlier : before)
            rules.apply(earlier);
        // Taken after the prefix and before the event, as the reference for commands the row does
        // not mention.
        CommandRules unchanged = rules;
        const std::vector<Command> changed = rules.apply(event);
        for (std::size_t i = 0; i < CommandRules::CommandCount; ++i) {
            const auto command = static_cast<Command>(i);
            const bool set = on.contains(command) || off.contains(command);
            QVERIFY2(contains(changed, command) == set, qPrintable(QStringLiteral("command %1").arg(i)));
            // A command in the off list has set true and is not in on, so false is expected; one
            // in neither list takes its state from the copy.
            const bool expected = on.contains(command) || (!set && unchanged.enabled(command));
            QVERIFY2(rules.enabled(command) == expected, qPrintable(QStringLiteral("command %1").arg(i)));
        }
    }

    void setIpWaitsForOneSelectedDevice()
    {
        CommandRules rules;
        for (Event event : {Event::StartUp, Event::DeviceListed, Event::RightReleaseOnEntry})
            rules.apply(event);
        QVERIFY(rules.enabled(Command::SetIp) && rules.enabled(Command::PopupSetIp));

        rules.setSelectedCount(2);
        // Two layers: enabledByRules() is what the events left, and enabled() also asks the
        // selection. With two devices selected the rules still say on while these commands are
        // held off.
        for (Command oneDevice : CommandRules::OneDeviceCommands) {
            QVERIFY(rules.enabledByRules(oneDevice));
            QVERIFY(!rules.enabled(oneDevice));
        }
        // The other commands reach every selected device.
        QVERIFY(rules.enabled(Command::Upgrade));
        QVERIFY(rules.enabled(Command::Delete));
        QVERIFY(rules.enabled(Command::Connect));

        rules.setSelectedCount(1);
        QVERIFY(rules.enabled(Command::SetIp) && rules.enabled(Command::PopupSetIp));
        // One selected again does not undo what a rule disabled.
        rules.apply(Event::AdminOpenedWithoutSelection);
        // With none selected the count holds nothing back, so the rule's own result shows: SetIp
        // off, PopupSetIp untouched.
        rules.setSelectedCount(0);
        QVERIFY(!rules.enabled(Command::SetIp));
        QVERIFY(rules.enabled(Command::PopupSetIp));
    }

    void popupItemsWaitForAnEntry()
    {
        // Until a right click on an entry, the pop-up's Set IP and Upgrade stay off,
        // whatever the list and the selection do.
        CommandRules rules;
        // The left press turns on SetIp and Upgrade, but not their pop-up counterparts.
        for (Event event : {Event::StartUp, Event::DeviceListed, Event::LeftPressOnEntry})
            rules.apply(event);
        rules.setSelectedCount(1);
        QVERIFY(!rules.enabled(Command::PopupSetIp));
        QVERIFY(!rules.enabled(Command::PopupUpgrade));
    }
};

QTEST_GUILESS_MAIN(TestCommandRules)
#include "tst_commandrules.moc"
