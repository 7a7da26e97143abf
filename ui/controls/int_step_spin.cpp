/*
 * Puts a spin box without its own arrows between two step buttons. The spin box alone holds the
 * value and the range: typing, stepping and setValue all go through it, and its change signal is
 * passed on as the widget's own.
 */
#include "ui/controls/int_step_spin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "ui/controls/step_button.h"

namespace bc {

IntStepSpin::IntStepSpin(int minimum, int maximum, int value, const QString& special, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    decrease_ = step_button(DECREASE_GLYPH, this);
    row->addWidget(decrease_);
    field_ = new QSpinBox(this);
    field_->setRange(minimum, maximum);
    // The range must be set first, because setValue clamps to the range in force: 150 would become
    // 99 under the spin box's default of 0 to 99.
    field_->setValue(value);
    field_->setFixedWidth(72);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    if (!special.isEmpty()) field_->setSpecialValueText(special);
    row->addWidget(field_);
    increase_ = step_button(INCREASE_GLYPH, this);
    row->addWidget(increase_);
    // The three parts stay together at the left of a wide panel row.
    row->addStretch(1);
    name_step_buttons(decrease_, increase_, QString());
    // Giving focus to the whole widget puts it in the number field.
    setFocusProxy(field_);

    connect(field_, &QSpinBox::valueChanged, this, &IntStepSpin::valueChanged);
    // Stepping past the int range would wrap; the field clamps to its own range.
    connect(decrease_, &QToolButton::clicked, this, [this] {
        if (field_->value() > field_->minimum()) field_->setValue(field_->value() - 1);
    });
    connect(increase_, &QToolButton::clicked, this, [this] {
        if (field_->value() < field_->maximum()) field_->setValue(field_->value() + 1);
    });
}

void IntStepSpin::set_label(QLabel* label) {
    label->setBuddy(field_);
    // The mnemonic mark is dropped from a copy, so "&Columns" is announced as "Columns" while the
    // label keeps its shortcut.
    const QString name = label->text().remove(QLatin1Char('&'));
    field_->setAccessibleName(name);
    name_step_buttons(decrease_, increase_, name);
}

int IntStepSpin::value() const { return field_->value(); }

// A value out of range is clamped: 25 becomes 20 in a range of 0 to 20.
void IntStepSpin::setValue(int value) { field_->setValue(value); }

}  // namespace bc
