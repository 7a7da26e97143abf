/*
 * Creates the small step buttons and gives them spoken names; callers connect the clicks and place
 * the buttons.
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

void name_step_buttons(QToolButton* decrease, QToolButton* increase, const QString& what) {
    const auto name = [&what](const char* verb) {
        const QString text = QString::fromLatin1(verb);
        // An empty what returns the verb alone, so the name has no trailing space.
        return what.isEmpty() ? text : text + QLatin1Char(' ') + what;
    };
    decrease->setAccessibleName(name("Decrease"));
    increase->setAccessibleName(name("Increase"));
}

}  // namespace bc
