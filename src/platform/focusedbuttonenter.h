#pragma once

class QDialog;
class QKeyEvent;

// Dialogs whose buttons send something to a device have no default button: Qt would
// otherwise press OK on Enter from any field or option button.

// Makes no push button of `dialog` a default or auto-default button.
void clearDefaultButtons(QDialog &dialog);

// For a dialog's keyPressEvent: Enter or Return clicks the focused push button of
// `dialog`, if any, and is taken in any case. False for every other key.
bool enterClicksFocusedButton(QDialog &dialog, QKeyEvent *event);
