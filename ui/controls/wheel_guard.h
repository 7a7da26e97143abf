#pragma once
// Keeps the mouse wheel for scrolling a settings column: over a combo box,
// spin box or slider of the column that does not have the keyboard focus,
// the wheel scrolls the column instead of changing the control, so scrolling
// down a long panel never changes a setting by accident. A control the
// operator clicked into (it has the focus) takes the wheel as usual; the
// wheel alone never gives a control the focus.
class QScrollArea;

namespace bc {

// Guards every combo box, spin box and slider inside column's widget, as it
// holds them now.
void scroll_column_on_wheel(QScrollArea* column);

}  // namespace bc
