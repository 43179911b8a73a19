#pragma once

#include <QComboBox>

// The image path box: an editable text with a drop-down button whose list stays
// empty. Opening the list (button, F4, Alt+Down) raises `dropDown` instead, so the
// dialog can offer the file-open dialog there.
class ImageCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit ImageCombo(QWidget *parent = nullptr);

    void showPopup() override;

signals:
    void dropDown();

private:
    Q_DISABLE_COPY(ImageCombo)
};
