#include "olecolor.h"

#include <QApplication>
#include <QPalette>
#include <array>

namespace OleColor {

QColor toColor(quint32 oleColor)
{
    if (oleColor & 0x80000000u) {
        struct SystemColour
        {
            QPalette::ColorGroup group;
            QPalette::ColorRole role;
        };
        // Indices 0..24 of the system colour table, nearest palette role each.
        static constexpr std::array<SystemColour, 25> table{{
            {QPalette::Active, QPalette::Button},          // scroll bar
            {QPalette::Active, QPalette::Window},          // desktop
            {QPalette::Active, QPalette::Highlight},       // active caption
            {QPalette::Inactive, QPalette::Highlight},     // inactive caption
            {QPalette::Active, QPalette::Window},          // menu
            {QPalette::Active, QPalette::Base},            // window background
            {QPalette::Active, QPalette::Shadow},          // window frame
            {QPalette::Active, QPalette::WindowText},      // menu text
            {QPalette::Active, QPalette::Text},            // window text
            {QPalette::Active, QPalette::HighlightedText}, // caption text
            {QPalette::Active, QPalette::Button},          // active border
            {QPalette::Inactive, QPalette::Button},        // inactive border
            {QPalette::Active, QPalette::Mid},             // application workspace
            {QPalette::Active, QPalette::Highlight},       // highlight
            {QPalette::Active, QPalette::HighlightedText}, // highlighted text
            {QPalette::Active, QPalette::Button},          // button face
            {QPalette::Active, QPalette::Dark},            // button shadow
            {QPalette::Disabled, QPalette::Text},          // grey text
            {QPalette::Active, QPalette::ButtonText},      // button text
            {QPalette::Inactive, QPalette::WindowText},    // inactive caption text
            {QPalette::Active, QPalette::Light},           // button highlight
            {QPalette::Active, QPalette::Shadow},          // 3-D dark shadow
            {QPalette::Active, QPalette::Midlight},        // 3-D light
            {QPalette::Active, QPalette::ToolTipText},     // tool tip text
            {QPalette::Active, QPalette::ToolTipBase},     // tool tip background
        }};
        const quint32 index = oleColor & 0xFFu;
        const QPalette palette = QApplication::palette();
        if (index >= table.size())
            return palette.color(QPalette::Active, QPalette::Window);
        return palette.color(table[index].group, table[index].role);
    }
    return QColor(static_cast<int>(oleColor & 0xFF), static_cast<int>(oleColor >> 8 & 0xFF),
                  static_cast<int>(oleColor >> 16 & 0xFF));
}

} // namespace OleColor
