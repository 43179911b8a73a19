/*
 * Offers an editable path box that signals instead of opening its list.
 */
#include "imagecombo.h"

ImageCombo::ImageCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // Enter would otherwise add the typed path to the list.
    setInsertPolicy(QComboBox::NoInsert);
}

void ImageCombo::showPopup()
{
    emit dropDown();
}
