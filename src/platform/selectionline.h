#pragma once

#include <QString>

class QLabel;
class QWidget;

// A plain-text line under a dialog's design controls that says which device the dialog
// acts on (`DeviceLine`). The dialog grows by the line; its design controls stay where
// they are; a long text wraps. Nothing is added for an empty text. Call it once the dialog has its size.
QLabel *addSelectionLine(QWidget &dialog, const QString &text);
