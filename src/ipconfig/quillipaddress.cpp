#include "quillipaddress.h"

#include "numerictext.h"
#include "olecolor.h"
#include "platform/userprompts.h"
#include "propertybag.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaClassInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>
#include <limits>

namespace {

constexpr int FieldCount = 4;
constexpr int FieldGap = 10;
constexpr int FieldInset = 5;
const QString DefaultAddress = QStringLiteral("0.0.0.0");

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// One of the four number fields; it hands keys and focus changes to its control.
class QuillIPAddress::Field : public QLineEdit
{
public:
    Field(QuillIPAddress &owner, int index)
        : QLineEdit(QStringLiteral("0"), &owner), m_owner(owner), m_index(index)
    {
        setObjectName(QStringLiteral("txtIP%1").arg(index));
        // A screen reader says which of the four numbers has the focus; the control
        // itself carries its host's name ("IP", "Mask").
        setAccessibleName(QStringLiteral("part %1 of 4").arg(index + 1));
        setMaxLength(3);
        setFrame(false);
        setAlignment(Qt::AlignCenter);
        // Tab leaves the whole control; the fields are reached by ".", the arrows and the mouse.
        setFocusPolicy(Qt::ClickFocus);
        // Only typed digits go in: no paste menu, no drops, and a validator for any
        // other route (input methods).
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        m_untouched = false;
        if (!m_owner.fieldKeyPress(m_index, event))
            QLineEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        if (!m_owner.m_closing)
            m_owner.fieldFocusGained(m_index);
        m_untouched = true;
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_untouched = false;
        m_holdSelection = false;
        QLineEdit::focusOutEvent(event);
        if (!m_owner.m_closing)
            m_owner.fieldFocusLost(m_index, event->reason());
    }
    // The first click into a field that came to the focus wholly selected keeps it
    // selected, so that typing replaces the number instead of adding to it; the
    // application gives a clicked field the focus before the press reaches it. Later
    // clicks place the caret.
    void mousePressEvent(QMouseEvent *event) override
    {
        const bool whole = hasSelectedText() && selectedText() == text();
        const bool keep = m_untouched && whole && event->button() == Qt::LeftButton;
        m_untouched = false;
        if (keep) {
            m_holdSelection = true;
            event->accept();
            return;
        }
        QLineEdit::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_holdSelection) {
            event->accept();
            return;
        }
        QLineEdit::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_holdSelection) {
            m_holdSelection = false;
            event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }

private:
    QuillIPAddress &m_owner;
    const int m_index;
    bool m_untouched = false;
    bool m_holdSelection = false;
};

QuillIPAddress::QuillIPAddress(UserPrompts &prompts, QWidget *parent) : QWidget(parent), m_prompts(prompts)
{
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < FieldCount; ++i) {
        auto *field = new Field(*this, i);
        m_fields[static_cast<size_t>(i)] = field;
        connect(field, &QLineEdit::textChanged, this, [this, i] { fieldTextChanged(i); });
    }
    for (int i = 0; i < FieldCount - 1; ++i) {
        auto *dot = new QWidget(this);
        dot->setObjectName(QStringLiteral("imgDot%1").arg(i));
        dot->setAutoFillBackground(true);
        m_dots[static_cast<size_t>(i)] = dot;
    }
    applyColours();
    resize(minimumLayoutSize());
    layoutFields();
}

QuillIPAddress::~QuillIPAddress()
{
    // The fields go first, while this object is still whole: a focused field that is
    // destroyed loses its focus and must not run the checks any more.
    m_closing = true;
    for (Field *&field : m_fields) {
        delete field;
        field = nullptr;
    }
}

// The texts are joined as they stand, so a field the user has emptied gives an empty part, as in
// "10..0.1".
QString QuillIPAddress::ipAddress() const
{
    QStringList texts;
    for (const Field *field : m_fields)
        texts.append(field->text());
    return texts.join(QLatin1Char('.'));
}

void QuillIPAddress::setIpAddress(const QString &IP)
{
    m_suppressAdvance = true;
    const IpAddressParse parse = parseIpAddressText(IP);
    for (qsizetype i = 0; i < parse.fields.size(); ++i)
        m_fields[static_cast<size_t>(i)]->setText(parse.fields[i]);
    // Fields before the failing part already have their new text and the others keep the old one;
    // propertyChanged and the closing Change are left out.
    if (!parse.ok()) {
        m_suppressAdvance = false;
        warn(parse.failure);
        return;
    }
    emit propertyChanged(QStringLiteral("IPAddress"));
    emit Change(ipAddress());
    m_suppressAdvance = false;
}

qint16 QuillIPAddress::IPValue(int Index)
{
    if (Index < 0 || Index >= FieldCount) {
        warn(QStringLiteral("Index must be between 0 and 3"));
        return 0;
    }
    const auto value = roundHalfEven32(numericValue(m_fields[static_cast<size_t>(Index)]->text()));
    const qint32 lowest = std::numeric_limits<qint16>::min();
    const qint32 highest = std::numeric_limits<qint16>::max();
    // An empty field reads as 0, and the bounds keep the cast within 16 bits.
    return static_cast<qint16>(qBound(lowest, value.value_or(0), highest));
}

void QuillIPAddress::setIPValue(int Index, int Value)
{
    m_suppressAdvance = true;
    if (Index >= 0 && Index < FieldCount)
        m_fields[static_cast<size_t>(Index)]->setText(QString::number(qBound(0, Value, 255)));
    else
        warn(QStringLiteral("Index must be between 0 and 3"));
    emit propertyChanged(QStringLiteral("IPValue"));
    emit Change(ipAddress());
    m_suppressAdvance = false;
}

// An empty field has the value 0 and therefore passes, so clearing a field to retype it does not
// make the address invalid.
bool QuillIPAddress::IsValidIP() const
{
    for (const Field *field : m_fields) {
        const double value = numericValue(field->text());
        if (value < 0 || value > 255)
            return false;
    }
    return true;
}

void QuillIPAddress::setUseDisabledBackColor(bool NewVal)
{
    m_useDisabledBackColor = NewVal;
    applyColours();
    emit propertyChanged(QStringLiteral("UseDisabledBackColor"));
}

void QuillIPAddress::setBackColor(quint32 NewCol)
{
    m_backColor = NewCol;
    applyColours();
    emit propertyChanged(QStringLiteral("BackColor"));
}

void QuillIPAddress::setTextColor(quint32 NewCol)
{
    m_textColor = NewCol;
    applyColours();
    emit propertyChanged(QStringLiteral("TextColor"));
}

// Writes the members directly instead of using the setters, so the colours are applied once and no
// propertyChanged is emitted.
void QuillIPAddress::InitProperties()
{
    m_useDisabledBackColor = true;
    m_backColor = OleColor::WindowBackground;
    m_textColor = OleColor::WindowText;
    applyColours();
}

void QuillIPAddress::ReadProperties(const PropertyBag &bag, const QFont &ambientFont)
{
    setFont(bag.readProperty(QStringLiteral("Font"), ambientFont).value<QFont>());
    setIpAddress(bag.readProperty(QStringLiteral("IPAddress"), DefaultAddress).toString());
    // Stored as it is: the Enabled that follows applies it.
    m_useDisabledBackColor = bag.readProperty(QStringLiteral("UseDisabledBackColor"), true).toBool();
    setEnabled(bag.readProperty(QStringLiteral("Enabled"), true).toBool());
    // When Enabled does not alter the current state there is no EnabledChange event; the
    // applyColours() in these two setters then puts the stored UseDisabledBackColor into effect.
    setBackColor(bag.readProperty(QStringLiteral("BackColor"), OleColor::WindowBackground).toUInt());
    setTextColor(bag.readProperty(QStringLiteral("TextColor"), OleColor::WindowText).toUInt());
}

void QuillIPAddress::WriteProperties(PropertyBag &bag, const QFont &ambientFont) const
{
    bag.writeProperty(QStringLiteral("Font"), font(), ambientFont);
    bag.writeProperty(QStringLiteral("IPAddress"), ipAddress(), DefaultAddress);
    // WA_ForceDisabled is set when this control itself was disabled. isEnabled() is also false
    // under a disabled parent, and saving that would store the parent's state as the control's
    // own.
    bag.writeProperty(QStringLiteral("Enabled"), !testAttribute(Qt::WA_ForceDisabled), true);
    bag.writeProperty(QStringLiteral("UseDisabledBackColor"), m_useDisabledBackColor, true);
    bag.writeProperty(QStringLiteral("BackColor"), m_backColor, OleColor::WindowBackground);
    bag.writeProperty(QStringLiteral("TextColor"), m_textColor, OleColor::WindowText);
}

QString QuillIPAddress::memberHelp(const char *member)
{
    // The help texts are class info entries of the meta-object, keyed by member name; an unknown
    // name gives a null string.
    const int index = staticMetaObject.indexOfClassInfo(member);
    return index < 0 ? QString() : QString::fromLatin1(staticMetaObject.classInfo(index).value());
}

QSize QuillIPAddress::sizeHint() const
{
    return minimumLayoutSize();
}

QSize QuillIPAddress::minimumSizeHint() const
{
    return minimumLayoutSize();
}

void QuillIPAddress::beep()
{
    QApplication::beep();
}

bool QuillIPAddress::fieldKeyPress(int index, QKeyEvent *event)
{
    Field *field = m_fields[static_cast<size_t>(index)];
    const int key = event->key();
    // Backspace and Delete must leave before the character test below, because their events can
    // carry a control character that would be refused with a beep.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return false;

    // Keys that move between the fields at their edges. The caret counts as the
    // selection's start while text is selected.
    const int caret = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    // A field that has just gained the focus is fully selected, so its caret counts as 0 and Left
    // goes straight to the previous field. Right in such a field first goes to the line edit,
    // unless the field is empty.
    if (key == Qt::Key_Left && caret == 0 && index > 0) {
        Field *previous = m_fields[static_cast<size_t>(index - 1)];
        focusField(index - 1);
        // Gaining the focus selects the whole text; that selection is replaced by a caret at the
        // edge just crossed.
        previous->deselect();
        previous->setCursorPosition(static_cast<int>(previous->text().size()));
        return true;
    }
    if (key == Qt::Key_Right && caret == field->text().size() && index < FieldCount - 1) {
        Field *next = m_fields[static_cast<size_t>(index + 1)];
        focusField(index + 1);
        next->deselect();
        next->setCursorPosition(0);
        return true;
    }

    // The character the key types. With Ctrl a letter types its control character
    // (Ctrl+V is 0x16), whatever text the platform attaches to the event.
    QChar typed;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl together with Alt is left to the event's text, since Windows reports AltGr as that
    // pair.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) && key >= Qt::Key_A &&
        key <= Qt::Key_Z)
        typed = QChar(static_cast<char16_t>(key - Qt::Key_A + 1));
    else if (!event->text().isEmpty())
        typed = event->text().at(0);
    else {
        // Shift+Insert pastes without typing a character.
        if (event->matches(QKeySequence::Paste)) {
            beep();
            return true;
        }
        // Keys that type nothing, such as Home and End, keep their line edit behaviour.
        return false;
    }

    if (typed == QLatin1Char('.')) {
        // A dot in the fourth field wraps round to the first: (3 + 1) % 4 is 0.
        focusField((index + 1) % FieldCount);
        return true;
    }
    // Control characters fail this test as well, so Ctrl+C and Ctrl+V beep and never reach the
    // line edit's shortcuts.
    if (!isAsciiDigit(typed)) {
        beep();
        return true;
    }
    // The test appends the digit whatever the caret position; a selection is replaced
    // by the digit and is not tested.
    if (!field->hasSelectedText() && numericValue(field->text() + typed) > 255) {
        beep();
        return true;
    }
    // An accepted digit can still make a number above 255: with the caret in front of "19", a 9 is
    // tested as 199 but produces 919. fieldTextChanged() then holds back Change, and
    // fieldFocusLost() warns when the field is left.
    return false;
}

void QuillIPAddress::fieldTextChanged(int index)
{
    // Listeners hear of a change only while all four fields are in range.
    if (IsValidIP())
        emit Change(ipAddress());
    // A third digit fills the field, so "192" moves on by itself while "25" waits for a dot or an
    // arrow key. The fourth field has no successor and keeps the focus.
    if (m_fields[static_cast<size_t>(index)]->text().size() == 3 && !m_suppressAdvance &&
        index < FieldCount - 1)
        focusField(index + 1);
}

void QuillIPAddress::fieldFocusGained(int index)
{
    // With the old number selected, the next digit replaces it instead of being appended and
    // tested against 255.
    m_fields[static_cast<size_t>(index)]->selectAll();
}

void QuillIPAddress::fieldFocusLost(int index, Qt::FocusReason reason)
{
    // Another window taking the activation (a message box, another program) is no
    // leaving of the field; neither is a field that is being switched off.
    Field *field = m_fields[static_cast<size_t>(index)];
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || m_warningShown ||
        !field->isEnabled())
        return;
    if (field->text().isEmpty())
        field->setText(QStringLiteral("0"));
    const double value = numericValue(field->text());
    if (value < 0 || value > 255) {
        // The message box can itself move the focus; while the flag is set, a nested call returns
        // early instead of warning again. It is cleared before the focus goes back, so the next
        // attempt to leave is checked afresh.
        m_warningShown = true;
        warn(QStringLiteral("Value must be between 0 and 255"));
        m_warningShown = false;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

// The reason passed here is not one that fieldFocusLost() ignores, so the field being left is
// still checked when the control moves the focus itself.
void QuillIPAddress::focusField(int index)
{
    m_fields[static_cast<size_t>(index)]->setFocus(Qt::OtherFocusReason);
}

void QuillIPAddress::applyColours()
{
    const quint32 back = isEnabled() || !m_useDisabledBackColor ? m_backColor : OleColor::ButtonFace;
    const QColor background = OleColor::toColor(back);
    const QColor text = OleColor::toColor(m_textColor);
    const auto paint = [&](QWidget *widget, QPalette::ColorRole backRole, QPalette::ColorRole textRole) {
        QPalette palette = widget->palette();
        palette.setColor(backRole, background);
        // A disabled field keeps the greyed text of the platform.
        palette.setColor(QPalette::Active, textRole, text);
        palette.setColor(QPalette::Inactive, textRole, text);
        widget->setPalette(palette);
    };
    paint(this, QPalette::Window, QPalette::WindowText);
    for (Field *field : m_fields)
        if (field)
            paint(field, QPalette::Base, QPalette::Text);
    // The dots are drawn in the text colour: black under the default colours, and
    // still seen on the fields of a dark theme (its system colours).
    for (QWidget *dot : m_dots) {
        if (!dot)
            continue;
        QPalette palette = dot->palette();
        palette.setColor(QPalette::Window, text);
        dot->setPalette(palette);
    }
}

QSize QuillIPAddress::minimumLayoutSize() const
{
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(QStringLiteral("XXX"));
    const int h = metrics.height();
    // Each field takes its text width plus one gap, and one more gap is added for the edges: with
    // w = 30 and h = 16 the result is 4 * 40 + 10 = 170 by 22.
    return QSize(FieldCount * (w + FieldGap) + FieldGap, h + 6);
}

void QuillIPAddress::layoutFields()
{
    // Setting the minimum size or resizing below can bring resizeEvent() back here; the flag ends
    // that inner call.
    if (m_layingOut || m_closing)
        return;
    m_layingOut = true;
    const QFontMetrics metrics(font());
    const int h = metrics.height();
    // Never smaller than the font needs; a larger size stays and the fields grow.
    const QSize minimum = minimumLayoutSize();
    setMinimumSize(minimum);
    if (width() < minimum.width() || height() < minimum.height())
        resize(qMax(width(), minimum.width()), qMax(height(), minimum.height()));

    // The width stays fractional so that the slots fill the control exactly: a width of 170 gives
    // 170 / 4 - 10 = 32.5 per field.
    m_fieldWidth = width() / static_cast<double>(FieldCount) - FieldGap;
    const int top = (height() - h) / 2;
    for (int i = 0; i < FieldCount; ++i) {
        const double left = (m_fieldWidth + FieldGap) * i + FieldInset;
        const int x = static_cast<int>(std::lround(left));
        // Both edges are rounded, not the width, so errors do not add up. At 32.5 the first field
        // runs from 5 to 38 and the second from 48 to 80, which keeps the gap at 10.
        const int right = static_cast<int>(std::lround(left + m_fieldWidth));
        Field *field = m_fields[static_cast<size_t>(i)];
        field->setGeometry(x, top, right - x, h);
        // Each dot is a 2 by 2 square just right of its field, with its lower edge level with the
        // field's.
        if (i < FieldCount - 1)
            m_dots[static_cast<size_t>(i)]->setGeometry(field->x() + field->width() + 2, top + h - 2, 2, 2);
    }
    m_layingOut = false;
}

void QuillIPAddress::warn(const QString &text)
{
    m_prompts.showMessage(this, titledMessage(text, MessageBoxRequest::Icon::Exclamation));
}

void QuillIPAddress::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFields();
}

void QuillIPAddress::mousePressEvent(QMouseEvent *event)
{
    // Between or around the fields: the field whose slot holds the point.
    const double slot = m_fieldWidth + FieldGap;
    // With a slot of 42.5, a click at x = 100 gives 2.35 and so index 2, the third field. The
    // bounds below catch points outside the four slots.
    const int index = slot > 0 ? static_cast<int>(std::floor(event->position().x() / slot)) : 0;
    m_fields[static_cast<size_t>(qBound(0, index, FieldCount - 1))]->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void QuillIPAddress::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The minimum size and the field heights come from the font's metrics, so a new font needs
        // a new layout before listeners are told.
        layoutFields();
        emit propertyChanged(QStringLiteral("Font"));
    } else if (event->type() == QEvent::EnabledChange) {
        // This event also arrives when a parent is enabled or disabled, so the background follows
        // the effective state.
        applyColours();
    }
}

void QuillIPAddress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    // Only the sunken frame is drawn here; the background comes from the palette through
    // autoFillBackground.
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
}

void QuillIPAddress::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Reached by Tab or Shift+Tab: the first field takes over. A click is routed by
    // mousePressEvent instead.
    if (event->reason() != Qt::MouseFocusReason && !m_closing)
        m_fields[0]->setFocus(event->reason());
}

bool QuillIPAddress::focusNextPrevChild(bool next)
{
    // Shift+Tab from a field would otherwise land on this control, which hands the
    // focus straight back to the first field.
    if (next)
        return QWidget::focusNextPrevChild(next);
    // Without a focus policy the control is passed over in the backward search, so the focus
    // reaches the widget before it. The saved policy is restored whether or not the focus moved;
    // otherwise Tab could no longer enter the control.
    const Qt::FocusPolicy policy = focusPolicy();
    setFocusPolicy(Qt::NoFocus);
    const bool moved = QWidget::focusNextPrevChild(next);
    setFocusPolicy(policy);
    return moved;
}
