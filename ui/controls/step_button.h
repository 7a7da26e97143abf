#pragma once
// The small "▼" / "▲" tool buttons beside the number fields of SliderRow and
// IntStepSpin: named "StepBtn" for the style sheet, 22 by 22 pixels. They
// emit QToolButton's own clicked().
#include <QString>

class QToolButton;
class QWidget;

namespace bc {

inline const QString DECREASE_GLYPH = QStringLiteral("\u25BC");  // ▼
inline const QString INCREASE_GLYPH = QStringLiteral("\u25B2");  // ▲

QToolButton* step_button(const QString& glyph, QWidget* parent);

}  // namespace bc
