#include "management/devicetarget.h"

QString DeviceTarget::macText() const
{
    return hasMac() ? ::macText(mac) : QString();
}
