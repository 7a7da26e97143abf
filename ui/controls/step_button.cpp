/*
 * Builds the step button, owned by the parent passed in; callers connect its clicked() themselves.
 */
#include "ui/controls/step_button.h"

#include <QToolButton>

namespace bc {

QToolButton* step_button(const QString& glyph, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("StepBtn"));
    button->setText(glyph);
    button->setFixedSize(22, 22);
    return button;
}

}  // namespace bc
