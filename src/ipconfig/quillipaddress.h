#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <array>

class PropertyBag;
class QLineEdit;
class UserPrompts;

// Entry of an IPv4 address as four decimal fields of at most three digits with dots
// between them. It routes keys, focus and clicks between the fields, keeps each field
// to digits, lays itself out from its font, and loads and saves its settings through
// a PropertyBag. The number rules live in numerictext.h.
//
// The font and the enabled state are QWidget's own (font()/setFont(),
// isEnabled()/setEnabled()): a change of either re-runs the layout or the colours.
// "." and the arrow keys move between the fields; Tab leaves the control.
class QuillIPAddress : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ipAddress READ ipAddress WRITE setIpAddress)
    Q_PROPERTY(bool UseDisabledBackColor READ UseDisabledBackColor WRITE setUseDisabledBackColor)
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(quint32 TextColor READ TextColor WRITE setTextColor)
    Q_CLASSINFO("ipAddress", "Get/set the IP address displayed in the control.")
    Q_CLASSINFO("IPValue", "Get/set individual sections of the controls'a IP Address.")
    Q_CLASSINFO("Font", "Returns a Font object.")
    Q_CLASSINFO("IsValidIP", "Returns true if a specified IP Address is valid.")
    Q_CLASSINFO("Enabled", "Get/set if the control is enabled.")
    Q_CLASSINFO("UseDisabledBackColor",
                "Get/sets if the control uses the vbButtonFace colour when disable or not.")
    Q_CLASSINFO("BackColor", "Set/get the background colour of the control.")
    Q_CLASSINFO("TextColor", "Specifies the text colour of the control.")
    Q_CLASSINFO("Change", "Occurs when the IP Address changes.")

public:
    explicit QuillIPAddress(UserPrompts &prompts, QWidget *parent = nullptr);
    ~QuillIPAddress() override;

    // The four field texts joined with ".".
    QString ipAddress() const;
    // Parses a dotted text: missing parts give 0, values are held to 0..255.
    void setIpAddress(const QString &IP);

    // Field Index (0..3) as a number; another index shows a warning and gives 0.
    qint16 IPValue(int Index);
    // Field Index = Value held to 0..255; another index shows a warning.
    void setIPValue(int Index, int Value);

    // Every field's number is within 0..255.
    bool IsValidIP() const;

    bool UseDisabledBackColor() const { return m_useDisabledBackColor; }
    void setUseDisabledBackColor(bool NewVal);
    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 NewCol);
    quint32 TextColor() const { return m_textColor; }
    void setTextColor(quint32 NewCol);

    // A newly placed control: default colours, fields as they are.
    void InitProperties();
    // Restores Font, IPAddress, UseDisabledBackColor, Enabled, BackColor and
    // TextColor, in that order; a missing key takes its default.
    void ReadProperties(const PropertyBag &bag, const QFont &ambientFont);
    // Stores each setting that differs from its default.
    void WriteProperties(PropertyBag &bag, const QFont &ambientFont) const;

    // The help text of a member ("ipAddress", "IPValue", ...), empty for others.
    static QString memberHelp(const char *member);

    // Width of each field in pixels as the last layout set it.
    double FieldWidth() const { return m_fieldWidth; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Change(const QString &NewIP);
    // The saved setting under `key` has changed.
    void propertyChanged(const QString &key);

protected:
    // The refusal of a key; a seam so that tests can hear it.
    virtual void beep();

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Field;
    friend class Field;

    // Returns true when the field must not see the key.
    bool fieldKeyPress(int index, QKeyEvent *event);
    void fieldTextChanged(int index);
    void fieldFocusGained(int index);
    void fieldFocusLost(int index, Qt::FocusReason reason);
    void focusField(int index);
    void applyColours();
    void layoutFields();
    QSize minimumLayoutSize() const;
    void warn(const QString &text);

    Q_DISABLE_COPY(QuillIPAddress)
    UserPrompts &m_prompts;
    std::array<Field *, 4> m_fields{};
    std::array<QWidget *, 3> m_dots{};
    double m_fieldWidth = 0.0;
    bool m_suppressAdvance = false;
    bool m_useDisabledBackColor = true;
    quint32 m_backColor = 0x80000005u;
    quint32 m_textColor = 0x80000008u;
    bool m_warningShown = false;
    bool m_layingOut = false;
    bool m_closing = false;
};
