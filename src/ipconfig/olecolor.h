#pragma once

#include <QColor>

// Colours as the design stores them: 0x00BBGGRR, or with the top bit set a system
// colour whose index is the low byte (5 window background, 8 window text, 15 button
// face, ...), resolved through the application's palette when used.
namespace OleColor {

constexpr quint32 WindowBackground = 0x80000005u;
constexpr quint32 WindowText = 0x80000008u;
constexpr quint32 ButtonFace = 0x8000000Fu;

QColor toColor(quint32 oleColor);

} // namespace OleColor
