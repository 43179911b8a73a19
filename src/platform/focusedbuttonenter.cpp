/*
 * Takes Enter away from Qt's default-button handling: one function strips the default marks from a
 * dialog's push buttons, the other turns the key into a click on the focused button.
 */
#include "focusedbuttonenter.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

void clearDefaultButtons(QDialog &dialog)
{
    // Reaches nested buttons too, but only those that exist at the time of the call.
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool enterClicksFocusedButton(QDialog &dialog, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // A button without auto-default passes Enter on to its dialog.
    auto *button = qobject_cast<QPushButton *>(dialog.focusWidget());
    // Holding the key clicks once: repeats skip the click but are still accepted below.
    if (button && button->window() == &dialog && button->isVisible() && button->isEnabled() &&
        !event->isAutoRepeat())
        button->click();
    event->accept();
    return true;
}
