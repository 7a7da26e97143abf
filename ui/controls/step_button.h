#pragma once
// The small "▼" / "▲" tool buttons beside the number fields of SliderRow and
// IntStepSpin: named "StepBtn" for the style sheet, 22 by 22 pixels. They
// emit QToolButton's own clicked(). The glyph is all they show; what they do
// ("Decrease Height in pixels") is their accessible name.
#include <QString>

class QToolButton;
class QWidget;

namespace bc {

inline const QString DECREASE_GLYPH = QStringLiteral("\u25BC");  // ▼
inline const QString INCREASE_GLYPH = QStringLiteral("\u25B2");  // ▲

QToolButton* step_button(const QString& glyph, QWidget* parent);
// Names a decrease and an increase button after the field they step:
// "Decrease WHAT" and "Increase WHAT", or "Decrease" and "Increase" when
// what is empty.
void name_step_buttons(QToolButton* decrease, QToolButton* increase, const QString& what);

}  // namespace bc
