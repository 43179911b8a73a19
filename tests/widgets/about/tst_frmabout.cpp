/*
 * Checks the About box from the outside: its texts and icon, whether the texts fit, and the ways
 * to close it. Each test builds a new frmAbout and finds its parts by object name, so renaming a
 * child widget in the box breaks these tests. The tests of size and closing first wait until the
 * window is exposed.
 */
#include "about/frmabout.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestFrmAbout : public QObject
{
    Q_OBJECT

private slots:
    void showsTitleVersionAndNotice();
    void textsFitTheirLabels();
    void closes_data();
    void closes();
};

void TestFrmAbout::showsTitleVersionAndNotice()
{
    // The owner has a real icon before the box is built, so the box can find one on its parent
    // during construction.
    QWidget owner;
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    owner.setWindowIcon(QIcon(picture));
    frmAbout box(&owner);

    QCOMPARE(box.objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(box.windowTitle(), QStringLiteral("Corvane Wireless AP Utility"));
    auto *version = box.findChild<QLabel *>(QStringLiteral("lblVersion"));
    QVERIFY(version);
    // Two blanks between the title and "Ver".
    QCOMPARE(version->text(), QStringLiteral("Corvane Wireless AP Utility  Ver 1.0.2"));
    QVERIFY(version->text().endsWith(QStringLiteral("Ver 1.0.2")));
    auto *notice = box.findChild<QLabel *>(QStringLiteral("Label1"));
    QVERIFY(notice);
    QVERIFY2(notice->text().startsWith(QStringLiteral("Copyright")), qPrintable(notice->text()));
    auto *picIcon = box.findChild<QLabel *>(QStringLiteral("picIcon"));
    QVERIFY(picIcon);
    QVERIFY(!picIcon->pixmap().isNull());
    QVERIFY(!box.windowIcon().isNull());
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    // Return pressed in a dialog clicks its default button; the "enter" row of closes() depends on
    // this.
    QVERIFY(ok->isDefault());
}

void TestFrmAbout::textsFitTheirLabels()
{
    frmAbout box;
    box.show();
    // Sizes are read only once the window is on screen, when the layout has placed the labels.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (const char *name : {"lblVersion", "Label1"}) {
        auto *label = box.findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label);
        // The height of a wrapped text depends on the width it got, so it is asked for at the
        // label's real width. An unwrapped text has one fixed hint and must fit in width too.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        QVERIFY2(label->height() >= needed, name);
        if (!label->wordWrap())
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
        QVERIFY2(box.rect().contains(label->geometry()), name);
    }
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QVERIFY(box.rect().contains(ok->geometry()));
}

void TestFrmAbout::closes_data()
{
    QTest::addColumn<QString>("how");

    QTest::addRow("OK clicked") << QStringLiteral("click");
    QTest::addRow("Enter") << QStringLiteral("enter");
    QTest::addRow("Escape") << QStringLiteral("escape");
    QTest::addRow("close box") << QStringLiteral("close");
}

void TestFrmAbout::closes()
{
    QFETCH(QString, how);
    frmAbout box;
    QSignalSpy finished(&box, &QDialog::finished);
    // open() returns at once, unlike exec(), so the test can go on to send the click or key.
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    if (how == QLatin1String("click"))
        QTest::mouseClick(ok, Qt::LeftButton);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(&box, Qt::Key_Return);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&box, Qt::Key_Escape);
    else
        box.close();
    // Whichever way the box closes, finished comes exactly once. close() gets there as well, since
    // QDialog turns closing a visible dialog into a rejection.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!box.isVisible());
}

QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
