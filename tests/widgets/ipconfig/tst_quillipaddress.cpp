/*
 * Drives a live QuillIPAddress control with simulated keys and clicks in a small window and checks
 * its texts, focus, signals, colours, layout and saved settings. init() builds a fresh window for
 * each test row and cleanup() deletes it, so texts and counts start anew. The typing tests set an
 * address, place the caret with focusFieldAt(), send keys to the focused widget and then read the
 * inner line edits, which are found by object name. A refused key shows up as a counted beep,
 * while range, index and overflow trouble arrives as a message in the shared prompt recorder.
 */
#include "ipconfig/olecolor.h"
#include "ipconfig/propertybag.h"
#include "ipconfig/quillipaddress.h"
#include "support/recordingprompts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// The control with its refusals counted instead of sounded.
class CountingControl : public QuillIPAddress
{
public:
    using QuillIPAddress::QuillIPAddress;
    // Starts at 0 with each new control. init() makes one per row, so a test compares the count
    // since its own start, setup steps included.
    int beeps = 0;

protected:
    // The base version is not called, so a refusal leaves no trace but the count.
    void beep() override { ++beeps; }
};

// Records the order in which a control reads its settings.
class RecordingBag : public PropertyBag
{
public:
    // Notes the key first and then forwards to the real bag, so the control still restores true
    // values while its reading order is recorded.
    QVariant readProperty(const QString &key, const QVariant &defaultValue) const override
    {
        reads.append(key);
        return PropertyBag::readProperty(key, defaultValue);
    }
    // Mutable because readProperty() is const and has to append here. Keys stay in call order and
    // a repeated read would show up as a second entry.
    mutable QStringList reads;
};

// The state in which focusFieldAt() leaves a field: caret behind the last character, caret before
// the first, or the whole text selected.
enum class Caret
{
    End,
    Start,
    SelectAll
};

} // namespace

// Lets Caret travel through the QVariant cells of a data table, which addColumn and QFETCH need.
// The macro specialises a Qt template and so has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Caret)

class TestQuillIPAddress : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every data row, not just once per test
    // function.
    void init();
    void cleanup();

    void typingDotMovesOn_data();
    void typingDotMovesOn();
    void keyFilter_data();
    void keyFilter();
    void caretBeforeGivesOutOfRangeThatLeavingReports();
    void threeDigitsAdvance_data();
    void threeDigitsAdvance();
    void arrowsAtFieldEdges_data();
    void arrowsAtFieldEdges();
    void leavingEmptyFieldGivesZero();
    void typingRaisesChangeOnlyWhenValid();
    void tabLeavesTheControl();
    void clickBetweenFieldsFocusesField_data();
    void clickBetweenFieldsFocusesField();

    void setterParses_data();
    void setterParses();
    void setterOverflowWarnsAndKeepsWrittenFields();
    void ipValueLimitsAndIndexWarnings();

    void disabledColours_data();
    void disabledColours();
    void narrowControlIsWidenedWideOneKept();
    void fontChangeLaysOutAgain();
    void dotsFollowTheTextColour();

    void defaultControlSavesNothing();
    void saveRestoreRoundTrip();
    void restoreOrderAndEmptyAddress();

private:
    // Gives null when the control has no child of that name; the callers use the result unchecked,
    // so a renamed field ends in a crash, not in a failed comparison.
    QLineEdit *field(int i) const;
    void focusFieldAt(int i, Caret caret);
    QWidget *focused() const { return QApplication::focusWidget(); }

    // Handed to every control the tests build. Declared before m_window so that it is destroyed
    // after the window and the controls in it.
    RecordingPrompts m_prompts;
    // Owns the window. The three raw pointers below are its children: they dangle after cleanup()
    // until the next init() sets them again.
    std::unique_ptr<QWidget> m_window;
    QPushButton *m_before = nullptr;
    CountingControl *m_control = nullptr;
    QPushButton *m_after = nullptr;
};

// Creation order matters here: Qt makes the default tab order from it, and tabLeavesTheControl()
// counts on "before", the control and "after" following one another.
void TestQuillIPAddress::init()
{
    m_prompts.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 120);
    m_before = new QPushButton(QStringLiteral("before"), m_window.get());
    m_before->setGeometry(10, 10, 80, 25);
    m_control = new CountingControl(m_prompts, m_window.get());
    m_control->setGeometry(10, 45, 200, 24);
    m_after = new QPushButton(QStringLiteral("after"), m_window.get());
    m_after->setGeometry(10, 80, 80, 25);
    m_window->show();
    // Key focus needs an active window. Without the wait, QApplication::focusWidget() could still
    // be null when the first test step reads it.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestQuillIPAddress::cleanup()
{
    m_window.reset();
}

QLineEdit *TestQuillIPAddress::field(int i) const
{
    return m_control->findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(i));
}

// Clicks the middle of the field and waits for the focus before touching the caret, because the
// click and the arriving focus move caret and selection themselves. A failed wait returns from
// this helper alone; the calling test runs on and fails at its own checks.
void TestQuillIPAddress::focusFieldAt(int i, Caret caret)
{
    QLineEdit *f = field(i);
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(f->width() / 2, f->height() / 2));
    QTRY_COMPARE(focused(), f);
    // setCursorPosition() also drops a selection that the click left behind, so Start and End
    // begin with nothing selected.
    if (caret == Caret::SelectAll)
        f->selectAll();
    else
        f->setCursorPosition(caret == Caret::Start ? 0 : static_cast<int>(f->text().size()));
}

void TestQuillIPAddress::typingDotMovesOn_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addRow("field 0 to 1") << 0 << 1;
    QTest::addRow("field 2 to 3") << 2 << 3;
    QTest::addRow("field 3 wraps to 0") << 3 << 0;
}

// A dot is a move, not a character: the address must come out unchanged and no beep may be
// counted, even from field 3, where the move wraps round to field 0.
void TestQuillIPAddress::typingDotMovesOn()
{
    QFETCH(int, from);
    QFETCH(int, to);
    m_control->setIpAddress(QStringLiteral("10.20.30.40"));
    focusFieldAt(from, Caret::End);
    QTest::keyClick(focused(), '.');
    QCOMPARE(focused(), field(to));
    // hasSelectedText() is asked as well because an empty field would pass the comparison alone,
    // empty selection against empty text.
    QVERIFY2(field(to)->hasSelectedText() && field(to)->selectedText() == field(to)->text(),
             "the field reached is selected whole");
    QCOMPARE(m_control->ipAddress(), QStringLiteral("10.20.30.40"));
    QCOMPARE(m_control->beeps, 0);
}

// Each row gives the text of field 3, the caret, one key with its modifiers, and then the text and
// number of beeps expected. Refused keys leave the text as it was and beep once; accepted keys
// beep zero times.
void TestQuillIPAddress::keyFilter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<Caret>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("beeps");
    const int none = Qt::NoModifier;
    // With the caret at the end the new digit would make 263, which is over 255.
    QTest::addRow("263 refused at the end") << "26" << Caret::End << int(Qt::Key_3) << none << "26" << 1;
    // Put behind the old text, 9 would make 269 and the 7 of the next row 267, both too large.
    // Since the selection is replaced, both keys must be taken.
    QTest::addRow("selected 26 replaced by 9")
        << "26" << Caret::SelectAll << int(Qt::Key_9) << none << "9" << 0;
    QTest::addRow("selected 26 replaced, no range test")
        << "26" << Caret::SelectAll << int(Qt::Key_7) << none << "7" << 0;
    QTest::addRow("digit accepted at the end") << "2" << Caret::End << int(Qt::Key_5) << none << "25" << 0;
    QTest::addRow("letter refused") << "2" << Caret::End << int(Qt::Key_A) << none << "2" << 1;
    QTest::addRow("minus refused") << "2" << Caret::End << int(Qt::Key_Minus) << none << "2" << 1;
    QTest::addRow("space refused") << "2" << Caret::End << int(Qt::Key_Space) << none << "2" << 1;
    // Both paste shortcuts are refused, so the clipboard cannot put text past the test made on
    // each key.
    QTest::addRow("Ctrl+V refused") << "2" << Caret::End << int(Qt::Key_V) << int(Qt::ControlModifier) << "2"
                                    << 1;
    QTest::addRow("Shift+Insert refused")
        << "2" << Caret::End << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "2" << 1;
    QTest::addRow("Return refused") << "2" << Caret::End << int(Qt::Key_Return) << none << "2" << 1;
    QTest::addRow("backspace passes") << "26" << Caret::End << int(Qt::Key_Backspace) << none << "2" << 0;
    // The caret stands before the 2, so Delete takes that digit and leaves 6.
    QTest::addRow("delete passes") << "26" << Caret::Start << int(Qt::Key_Delete) << none << "6" << 0;
}

// Works on field 3 throughout. The count compared at the end covers the setup too, so setting the
// value and clicking into the field must not beep either.
void TestQuillIPAddress::keyFilter()
{
    QFETCH(QString, before);
    QFETCH(Caret, caret);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    QFETCH(int, beeps);
    m_control->setIPValue(3, before.toInt());
    focusFieldAt(3, caret);
    QTest::keyClick(focused(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(field(3)->text(), after);
    QCOMPARE(m_control->beeps, beeps);
    // A refused key is answered by the beep alone; a message box belongs to the check made when a
    // field is left.
    QVERIFY(m_prompts.messages.isEmpty());
}

// Takes one out-of-range value through both ways of leaving a field: the automatic move after
// three characters, and a click on another widget. Both must end with the message and the focus
// back in field 1.
void TestQuillIPAddress::caretBeforeGivesOutOfRangeThatLeavingReports()
{
    m_control->setIpAddress(QStringLiteral("1.12.3.4"));
    focusFieldAt(1, Caret::Start);
    QTest::keyClick(focused(), '3');
    // The test saw 123; the field holds 312, three characters, so the focus moves on
    // and the check on leaving reports it and brings the focus back.
    QCOMPARE(field(1)->text(), QStringLiteral("312"));
    // The key itself was accepted, so the trouble is reported by the message and not by a beep.
    QCOMPARE(m_control->beeps, 0);
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Value must be between 0 and 255")});
    QCOMPARE(m_prompts.messages[0].icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(m_prompts.messages[0].caption,
             std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    QCOMPARE(focused(), field(1));
    // The value comes back selected whole, so the next digit typed replaces it.
    QCOMPARE(field(1)->selectedText(), QStringLiteral("312"));
    QVERIFY(!m_control->IsValidIP());

    // Leaving by the mouse is checked the same way.
    m_prompts.clear();
    // The recorder was emptied first because texts() is compared as a whole list and would still
    // hold the first warning.
    QTest::mouseClick(m_after, Qt::LeftButton);
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Value must be between 0 and 255")});
    QCOMPARE(focused(), field(1));
}

// The last row is the exception: field 3 has no successor, and unlike the dot, a third digit does
// not wrap round to field 0.
void TestQuillIPAddress::threeDigitsAdvance_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addRow("field 0") << 0 << 1;
    QTest::addRow("field 1") << 1 << 2;
    QTest::addRow("field 2") << 2 << 3;
    QTest::addRow("field 3 stays") << 3 << 3;
}

// The field starts selected, so 1 replaces the old 7 and the text grows to 19 and then 192.
void TestQuillIPAddress::threeDigitsAdvance()
{
    QFETCH(int, from);
    QFETCH(int, to);
    m_control->setIpAddress(QStringLiteral("7.7.7.7"));
    focusFieldAt(from, Caret::SelectAll);
    QTest::keyClicks(focused(), QStringLiteral("19"));
    // Two digits are not enough to move on; the third one is sent apart so that this state can be
    // checked.
    QCOMPARE(focused(), field(from));
    QTest::keyClick(focused(), '2');
    QCOMPARE(field(from)->text(), QStringLiteral("192"));
    QCOMPARE(focused(), field(to));
    // Skipped for field 3, where focus stays and the text is 192 with no new field selected.
    if (to != from)
        QCOMPARE(field(to)->selectedText(), QStringLiteral("7"));
    QVERIFY(m_prompts.messages.isEmpty());
}

// All four parts of the address used have three digits, so "caret at the end" is position 3 in
// every row.
void TestQuillIPAddress::arrowsAtFieldEdges_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Caret>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("caretAfter");
    QTest::addRow("left at start goes back, caret at end")
        << 2 << Caret::Start << int(Qt::Key_Left) << 1 << 3;
    // selectAll() leaves the caret at the end, position 3, so the caret position alone would not
    // send Left back a field. A full selection has to count as standing at the start.
    QTest::addRow("left with the field selected goes back")
        << 2 << Caret::SelectAll << int(Qt::Key_Left) << 1 << 3;
    QTest::addRow("right at end goes on, caret at start") << 1 << Caret::End << int(Qt::Key_Right) << 2 << 0;
    QTest::addRow("left at start of field 0 stays") << 0 << Caret::Start << int(Qt::Key_Left) << 0 << 0;
    QTest::addRow("right at end of field 3 stays") << 3 << Caret::End << int(Qt::Key_Right) << 3 << 3;
    QTest::addRow("right inside the field moves the caret")
        << 1 << Caret::Start << int(Qt::Key_Right) << 1 << 1;
}

// An arrow that crosses into another field sets a bare caret there, without the selection that a
// dot or a third digit makes.
void TestQuillIPAddress::arrowsAtFieldEdges()
{
    QFETCH(int, from);
    QFETCH(Caret, caret);
    QFETCH(int, key);
    QFETCH(int, to);
    QFETCH(int, caretAfter);
    m_control->setIpAddress(QStringLiteral("111.222.123.210"));
    focusFieldAt(from, caret);
    QTest::keyClick(focused(), static_cast<Qt::Key>(key));
    QCOMPARE(focused(), field(to));
    QCOMPARE(field(to)->cursorPosition(), caretAfter);
    QVERIFY(!field(to)->hasSelectedText());
    QCOMPARE(m_control->ipAddress(), QStringLiteral("111.222.123.210"));
}

void TestQuillIPAddress::leavingEmptyFieldGivesZero()
{
    m_control->setIpAddress(QStringLiteral("10.20.30.40"));
    focusFieldAt(2, Caret::SelectAll);
    QTest::keyClick(focused(), Qt::Key_Backspace);
    QCOMPARE(field(2)->text(), QString());
    QTest::mouseClick(field(0), Qt::LeftButton);
    QTRY_COMPARE(focused(), field(0));
    QCOMPARE(m_control->ipAddress(), QStringLiteral("10.20.0.40"));
    QVERIFY(m_prompts.messages.isEmpty());
}

void TestQuillIPAddress::typingRaisesChangeOnlyWhenValid()
{
    m_control->setIpAddress(QStringLiteral("10.20.30.40"));
    // Connected after the address is set, so the signals of that call are not in the list.
    QSignalSpy change(m_control, &QuillIPAddress::Change);
    focusFieldAt(3, Caret::End);
    QTest::keyClick(focused(), Qt::Key_Backspace);
    // Backspace turns 40 into 4, one edit and one signal carrying the full new address.
    QCOMPARE(change.size(), 1);
    QCOMPARE(change.takeFirst().at(0).toString(), QStringLiteral("10.20.30.4"));

    // 312 through the caret-before route: the change makes the address invalid, so no Change.
    focusFieldAt(1, Caret::End);
    QTest::keyClick(focused(), Qt::Key_Backspace);
    // The list was empty before this step, so finding this address first also shows that moving
    // from field 3 to field 1 raised no Change.
    QCOMPARE(change.takeFirst().at(0).toString(), QStringLiteral("10.2.30.4"));
    m_control->setIPValue(1, 12);
    // Drops what setIPValue() raised; the zero further down must speak for the typed 3 alone.
    change.clear();
    focusFieldAt(1, Caret::Start);
    QTest::keyClick(focused(), '3');
    QCOMPARE(field(1)->text(), QStringLiteral("312"));
    QCOMPARE(change.size(), 0);
}

// For Tab the control is a single stop: from field 1 it goes to the next widget, not to field 2,
// and Shift+Tab from field 2 goes to the widget before. Coming in by Tab lands on field 0 with its
// text selected.
void TestQuillIPAddress::tabLeavesTheControl()
{
    focusFieldAt(1, Caret::End);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), m_after);

    focusFieldAt(2, Caret::End);
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), m_before);

    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), field(0));
    QCOMPARE(field(0)->selectedText(), QStringLiteral("0"));
}

// If the control keeps its 200 pixels, a field is 200 / 4 - 10 = 40 wide and a slot 50. The rows
// then click at x = 1, 49, 50, 148 and 199, on both sides of slot borders and at both ends.
void TestQuillIPAddress::clickBetweenFieldsFocusesField_data()
{
    QTest::addColumn<double>("slotFraction");
    QTest::addColumn<int>("expected");
    // In units of one field slot (field width + 10 pixels).
    QTest::addRow("left edge") << 0.02 << 0;
    QTest::addRow("gap after field 0") << 0.99 << 0;
    QTest::addRow("start of slot 1") << 1.01 << 1;
    QTest::addRow("gap after field 2") << 2.97 << 2;
    QTest::addRow("right margin") << 3.99 << 3;
}

void TestQuillIPAddress::clickBetweenFieldsFocusesField()
{
    QFETCH(double, slotFraction);
    QFETCH(int, expected);
    const double slot = m_control->FieldWidth() + 10;
    const QPoint at(static_cast<int>(slot * slotFraction), 1);
    // The point is 1 pixel from the top, above the fields. If it hit a field, the line edit would
    // take the click itself and the control's own choice would go untested.
    QVERIFY2(!m_control->childAt(at), "the point lies on the surface, not on a field");
    QTest::mouseClick(m_control, Qt::LeftButton, {}, at);
    QTRY_COMPARE(focused(), field(expected));
}

// A text is cut at the dots and each part read as a decimal number, rounded and held to 0..255.
// Parts that are absent or do not begin with a number count as 0, and a fifth part is dropped.
void TestQuillIPAddress::setterParses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addRow("empty") << ""
                           << "0.0.0.0";
    QTest::addRow("two parts") << "1.2"
                               << "1.2.0.0";
    QTest::addRow("held to 0..255, fifth part ignored") << "300.-5.7.8.9"
                                                        << "255.0.7.8";
    QTest::addRow("letters") << "a.b.c.d"
                             << "0.0.0.0";
    QTest::addRow("trailing blanks") << "192.168.1.1     "
                                     << "192.168.1.1";
    QTest::addRow("NUL filler") << QStringLiteral("10.0.0.254") + QString(6, QChar(u'\0')) << "10.0.0.254";
    // Blanks and a sign before the digits are skipped, and reading stops at the first character
    // that cannot go on: 12x gives 12. 3e1 is a whole number in exponent form and gives 30.
    QTest::addRow("leading blanks and signs") << "  +7. -0.  12x.3e1"
                                              << "7.0.12.30";
    // A dot ends a part, so fractions come in as exponents.
    QTest::addRow("halves to even") << "25e-1.35e-1.5e-1.15E-1"
                                    << "2.4.0.2";
    // The parts are 1.49, 1.51, 254.5 and 255.5. Halves go to the even neighbour, so 254.5 gives
    // 254, while 255.5 gives 256 and is then held to 255.
    QTest::addRow("fractions") << "149e-2.151e-2.2545e-1.2555e-1"
                               << "1.2.254.255";
    // Here 010 is ten and 0x1 stops at the x and gives 0.
    QTest::addRow("octal-looking stays decimal") << "010.08.0x1.1"
                                                 << "10.8.0.1";
}

void TestQuillIPAddress::setterParses()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    m_control->setIpAddress(QStringLiteral("9.9.9.9"));
    QSignalSpy change(m_control, &QuillIPAddress::Change);
    QSignalSpy changed(m_control, &QuillIPAddress::propertyChanged);
    m_control->setIpAddress(text);
    QCOMPARE(m_control->ipAddress(), expected);
    QVERIFY(!change.isEmpty());
    // How many Change signals one call raises is left open; the last one must carry the finished
    // address.
    QCOMPARE(change.last().at(0).toString(), expected);
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("IPAddress"));
    QVERIFY(m_prompts.messages.isEmpty());
}

// 5e9 is not held to 255 like 300 but ends the call with a message. Parts are written from left to
// right, so 1 and 2 are in, fields 2 and 3 keep their 9, and propertyChanged is not raised.
void TestQuillIPAddress::setterOverflowWarnsAndKeepsWrittenFields()
{
    m_control->setIpAddress(QStringLiteral("9.9.9.9"));
    QSignalSpy changed(m_control, &QuillIPAddress::propertyChanged);
    m_control->setIpAddress(QStringLiteral("1.2.5e9.4"));
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Overflow")});
    QCOMPARE(m_prompts.messages[0].icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(m_control->ipAddress(), QStringLiteral("1.2.9.9"));
    QVERIFY(changed.isEmpty());

    // The advance is not left blocked: typing three digits still moves on.
    m_prompts.clear();
    focusFieldAt(0, Caret::SelectAll);
    QTest::keyClicks(focused(), QStringLiteral("123"));
    QCOMPARE(focused(), field(1));
}

// Values are limited without a word: 254 + 1 gives 255, one more stays 255, 300 becomes 255 and -4
// becomes 0. A bad index, in contrast, brings a message.
void TestQuillIPAddress::ipValueLimitsAndIndexWarnings()
{
    m_control->setIpAddress(QStringLiteral("10.0.0.254"));
    m_control->setIPValue(3, m_control->IPValue(3) + 1);
    QCOMPARE(m_control->ipAddress(), QStringLiteral("10.0.0.255"));
    m_control->setIPValue(3, m_control->IPValue(3) + 1);
    QCOMPARE(m_control->ipAddress(), QStringLiteral("10.0.0.255"));
    m_control->setIPValue(0, 300);
    m_control->setIPValue(1, -4);
    QCOMPARE(m_control->ipAddress(), QStringLiteral("255.0.0.255"));
    QVERIFY(m_prompts.messages.isEmpty());

    QSignalSpy change(m_control, &QuillIPAddress::Change);
    m_control->setIPValue(4, 7);
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Index must be between 0 and 3")});
    QCOMPARE(m_prompts.messages[0].icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(m_control->ipAddress(), QStringLiteral("255.0.0.255"));
    // A write with a bad index changes no field, yet Change is raised once with the old address.
    QCOMPARE(change.size(), 1);
    QCOMPARE(change[0].at(0).toString(), QStringLiteral("255.0.0.255"));

    m_prompts.clear();
    // Reading with a bad index also warns and gives 0 as the value.
    QCOMPARE(m_control->IPValue(-1), qint16(0));
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Index must be between 0 and 3")});
}

void TestQuillIPAddress::disabledColours_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("useDisabledBackColor");
    QTest::addColumn<bool>("expectButtonFace");
    QTest::addRow("disabled, button face") << false << true << true;
    QTest::addRow("disabled, own colour") << false << false << false;
    QTest::addRow("enabled, own colour") << true << true << false;
}

// The button face is used when the control is disabled and the option is on; in the other two rows
// the host's own colour stays.
void TestQuillIPAddress::disabledColours()
{
    QFETCH(bool, enabled);
    QFETCH(bool, useDisabledBackColor);
    QFETCH(bool, expectButtonFace);
    const QColor red(255, 0, 0);
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    // With equal colours both outcomes would look the same and the rows would prove nothing.
    QVERIFY2(buttonFace != red, "the fixture needs two distinct colours");
    // Red sits in the lowest byte of these colour values, so 0x000000FF is pure red.
    m_control->setBackColor(0x000000FFu);
    m_control->setUseDisabledBackColor(useDisabledBackColor);
    m_control->setEnabled(enabled);
    const QColor expected = expectButtonFace ? buttonFace : red;
    // Qt keeps separate colours per palette group, so the group that matches the enabled state has
    // to be read.
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(field(i)->isEnabled(), enabled);
        QCOMPARE(field(i)->palette().color(group, QPalette::Base), expected);
    }
    QCOMPARE(m_control->palette().color(group, QPalette::Window), expected);

    // Enabling again brings the own colour back.
    m_control->setEnabled(true);
    QCOMPARE(field(0)->palette().color(QPalette::Active, QPalette::Base), red);
}

// The control enforces a least size of four slots plus 10 by text height plus 6. If XXX is 30
// wide, that is 4 * 40 + 10 = 170, and a field then gets 170 / 4 - 10 = 32.5 pixels, which is why
// FieldWidth() is a fraction.
void TestQuillIPAddress::narrowControlIsWidenedWideOneKept()
{
    const QFontMetrics metrics(m_control->font());
    const int w = metrics.horizontalAdvance(QStringLiteral("XXX"));
    const int h = metrics.height();
    m_control->setGeometry(10, 45, 20, 4);
    QCOMPARE(m_control->width(), 4 * (w + 10) + 10);
    QCOMPARE(m_control->height(), h + 6);
    const double fieldWidth = m_control->width() / 4.0 - 10;
    QCOMPARE(m_control->FieldWidth(), fieldWidth);
    QCOMPARE(field(0)->x(), 5);
    QCOMPARE(field(0)->y(), 3);
    QCOMPARE(field(0)->height(), h);

    m_control->setGeometry(10, 45, 400, 40);
    QCOMPARE(m_control->width(), 400);
    QCOMPARE(m_control->FieldWidth(), 90.0);
    for (int i = 0; i < 4; ++i) {
        // 400 / 4 gives slots of 100. Each field starts 5 pixels into its slot, is 90 wide and is
        // centred vertically.
        QCOMPARE(field(i)->geometry(), QRect(100 * i + 5, (40 - h) / 2, 90, h));
        if (i < 3) {
            auto *dot = m_control->findChild<QWidget *>(QStringLiteral("imgDot%1").arg(i));
            QVERIFY(dot);
            // Field i ends before 100 * i + 95 and the next begins at 100 * i + 105. The 2 by 2
            // dot sits in that gap, its bottom level with the bottom of the fields.
            QCOMPARE(dot->geometry(), QRect(100 * i + 97, (40 - h) / 2 + h - 2, 2, 2));
        }
    }
}

void TestQuillIPAddress::fontChangeLaysOutAgain()
{
    // Begins at the least width for the old font, so the larger font cannot fit and must force a
    // new layout.
    m_control->setGeometry(10, 45, 20, 4);
    const int narrow = m_control->width();
    QFont big = m_control->font();
    big.setPixelSize(40);
    QSignalSpy changed(m_control, &QuillIPAddress::propertyChanged);
    m_control->setFont(big);
    const QFontMetrics metrics(big);
    QVERIFY(m_control->width() > narrow);
    QCOMPARE(m_control->width(), 4 * (metrics.horizontalAdvance(QStringLiteral("XXX")) + 10) + 10);
    QCOMPARE(field(2)->height(), metrics.height());
    QCOMPARE(field(2)->font().pixelSize(), 40);
    QVERIFY(changed.contains(QVariantList{QStringLiteral("Font")}));
}

// The dots are plain widgets painted through their Window colour, and that role is what the helper
// reads.
void TestQuillIPAddress::dotsFollowTheTextColour()
{
    const auto dotColour = [](const QuillIPAddress &control, int i) {
        return control.findChild<QWidget *>(QStringLiteral("imgDot%1").arg(i))
            ->palette()
            .color(QPalette::Window);
    };
    // Black under the default colours, as designed.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(dotColour(*m_control, i), QColor(Qt::black));
    // Under a dark theme the system text colour is light: the dots stay seen on its
    // dark fields.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    for (const auto role : {QPalette::Window, QPalette::Base})
        dark.setColor(role, QColor(0x20, 0x20, 0x20));
    for (const auto role : {QPalette::WindowText, QPalette::Text})
        dark.setColor(role, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    QColor onDark;
    {
        // Built while the dark palette is in force, so its starting colours come from there. The
        // block destroys it before the old palette returns.
        QuillIPAddress themed(m_prompts);
        onDark = dotColour(themed, 1);
    }
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave the dark
    // palette to the tests that follow.
    QApplication::setPalette(before);
    QCOMPARE(onDark, QColor(0xee, 0xee, 0xee));
    // A text colour the host chose paints the dots too.
    m_control->setTextColor(0x000000ffu);
    QCOMPARE(dotColour(*m_control, 2), OleColor::toColor(0x000000ffu));
}

// The font passed in is the default to compare with. The control still has its window's font, so
// not even Font is written.
void TestQuillIPAddress::defaultControlSavesNothing()
{
    PropertyBag bag;
    m_control->WriteProperties(bag, m_window->font());
    QCOMPARE(bag.keys(), QStringList());
}

// Moves all six settings off their defaults, saves them, loads them into a second control and then
// saves that one again.
void TestQuillIPAddress::saveRestoreRoundTrip()
{
    QFont font = m_window->font();
    font.setPointSize(font.pointSize() + 5);
    m_control->setFont(font);
    m_control->setIpAddress(QStringLiteral("172.16.5.9"));
    m_control->setEnabled(false);
    m_control->setUseDisabledBackColor(false);
    m_control->setBackColor(0x00336699u);
    m_control->setTextColor(0x80000012u);

    PropertyBag bag;
    m_control->WriteProperties(bag, m_window->font());
    // The bag lists keys in the order of writing, and that order is checked along with the names.
    QCOMPARE(bag.keys(), (QStringList{QStringLiteral("Font"), QStringLiteral("IPAddress"),
                                      QStringLiteral("Enabled"), QStringLiteral("UseDisabledBackColor"),
                                      QStringLiteral("BackColor"), QStringLiteral("TextColor")}));

    // Lives on the stack although m_window is its parent. It is destroyed when the test ends,
    // before cleanup() deletes the window, and so is not deleted twice.
    CountingControl restored(m_prompts, m_window.get());
    restored.ReadProperties(bag, m_window->font());
    QCOMPARE(restored.font().pointSize(), font.pointSize());
    QCOMPARE(restored.ipAddress(), QStringLiteral("172.16.5.9"));
    QVERIFY(!restored.isEnabled());
    QVERIFY(!restored.UseDisabledBackColor());
    QCOMPARE(restored.BackColor(), 0x00336699u);
    // The value must come back exactly as it was set, not turned into a plain RGB number.
    QCOMPARE(restored.TextColor(), 0x80000012u);
    auto *restoredField = restored.findChild<QLineEdit *>(QStringLiteral("txtIP0"));
    // 0x00336699 holds blue 33, green 66 and red 99, so the red part of the QColor is 0x99. With
    // the button face off, the disabled field shows this colour.
    QCOMPARE(restoredField->palette().color(QPalette::Disabled, QPalette::Base), QColor(0x99, 0x66, 0x33));

    // A value put back to its default is left out again.
    restored.setEnabled(true);
    restored.setBackColor(OleColor::WindowBackground);
    restored.setIpAddress(QStringLiteral("0.0.0.0"));
    PropertyBag second;
    restored.WriteProperties(second, m_window->font());
    // Enabled, BackColor and IPAddress are back at their defaults and drop out; the other three
    // still differ.
    QCOMPARE(second.keys(), (QStringList{QStringLiteral("Font"), QStringLiteral("UseDisabledBackColor"),
                                         QStringLiteral("TextColor")}));
}

// UseDisabledBackColor is read before Enabled, the reverse of the order in which they are saved.
void TestQuillIPAddress::restoreOrderAndEmptyAddress()
{
    RecordingBag bag;
    bag.setProperty(QStringLiteral("IPAddress"), QString());
    bag.setProperty(QStringLiteral("UseDisabledBackColor"), false);
    bag.setProperty(QStringLiteral("Enabled"), false);
    // A value other than the default, so that the address loaded from the bag is seen to replace
    // it.
    m_control->setIpAddress(QStringLiteral("1.2.3.4"));
    QSignalSpy change(m_control, &QuillIPAddress::Change);
    m_control->ReadProperties(bag, m_window->font());
    QCOMPARE(bag.reads, (QStringList{QStringLiteral("Font"), QStringLiteral("IPAddress"),
                                     QStringLiteral("UseDisabledBackColor"), QStringLiteral("Enabled"),
                                     QStringLiteral("BackColor"), QStringLiteral("TextColor")}));
    QCOMPARE(m_control->ipAddress(), QStringLiteral("0.0.0.0"));
    QCOMPARE(change.last().at(0).toString(), QStringLiteral("0.0.0.0"));
    // Disabled with the button face off: the default window background stays.
    QCOMPARE(field(1)->palette().color(QPalette::Disabled, QPalette::Base),
             OleColor::toColor(OleColor::WindowBackground));
}

// Supplies main() with a QApplication. The class has Q_OBJECT and is defined in a .cpp, so its
// generated moc code has to be included below it.
QTEST_MAIN(TestQuillIPAddress)
#include "tst_quillipaddress.moc"
