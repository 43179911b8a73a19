#pragma once

#include <QProxyStyle>

// The platform's style with the program's own drawn picture for the menu bar's
// extension button. The style's own is an image file: reading it scans every
// image-format plugin at start-up, for a button that shows only when the menus do
// not fit.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
