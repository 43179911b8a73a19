/*
 * Checks how ProgramArguments::read turns a command line into one Action: each row of read_data
 * pairs an argument list with the expected action, and read runs once per row and compares the
 * two.
 */
#include "shell/programarguments.h"

#include <QTest>

using ProgramArguments::Action;

class TestProgramArguments : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addRow("none") << QStringList() << Action::Run;
        QTest::addRow("--help") << QStringList{QStringLiteral("--help")} << Action::PrintHelp;
        QTest::addRow("--version") << QStringList{QStringLiteral("--version")} << Action::PrintVersion;
        QTest::addRow("anything else is ignored")
            << QStringList{QStringLiteral("-h"), QStringLiteral("--verbose"), QStringLiteral("10.0.0.1")}
            << Action::Run;
        QTest::addRow("among others")
            << QStringList{QStringLiteral("x"), QStringLiteral("--version")} << Action::PrintVersion;
        // The place in the list decides, not a ranking of the options: --version stands before
        // --help here, so the answer is PrintVersion.
        QTest::addRow("the first decides")
            << QStringList{QStringLiteral("--version"), QStringLiteral("--help")} << Action::PrintVersion;
        // Another letter case, an attached value and a single dash each spoil the match, which
        // leaves Action::Run.
        QTest::addRow("exact spelling only")
            << QStringList{QStringLiteral("--Help"), QStringLiteral("--version=1"),
                           QStringLiteral("-version")}
            << Action::Run;
    }
    void read()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QCOMPARE(ProgramArguments::read(arguments), action);
    }
};

QTEST_GUILESS_MAIN(TestProgramArguments)
#include "tst_programarguments.moc"
