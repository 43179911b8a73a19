#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPoint>
#include <QTest>

// Typing into address fields as a person does (header only: it needs Widgets, which
// every widget test links).

// The point of a field at which a click lands the caret before character `position`.
inline QPoint caretPoint(QLineEdit &field, int position)
{
    // Measured by moving the caret, which is put back as it was, selection included.
    const int before = field.cursorPosition();
    const int selectionStart = field.selectionStart();
    const int selectionLength = field.selectionLength();
    field.setCursorPosition(position);
    const QRect caret = field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (selectionStart >= 0)
        field.setSelection(selectionStart, selectionLength);
    else
        field.setCursorPosition(before);
    return QPoint(caret.center().x(), field.height() / 2);
}

// Each key goes to the widget that has the focus when it is pressed, as the keyboard's do.
inline void typeWhereFocused(const QString &keys)
{
    for (const QChar c : keys)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}
