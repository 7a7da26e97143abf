/*
 * Keeps one number in step across a text field, an integer slider and the stored value_. The
 * slider works in whole positions, the value times factor_, so two decimals give 100 positions per
 * unit. Operator changes arrive through slider_moved, field_changed or step_by, which update the
 * other parts and then emit valueChanged. While one part is written from code, guard_ is set so
 * that its change signal is ignored.
 */
#include "ui/controls/slider_row.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/controls/number_field.h"
#include "ui/controls/step_button.h"

namespace bc {

int slider_position(double value, double factor) {
    const double scaled = value * factor;
    // An infinite product goes to the matching int limit; NaN fails both comparisons and gives 0.
    if (!std::isfinite(scaled)) return scaled > 0 ? INT_MAX : (scaled < 0 ? INT_MIN : 0);
    const double nearest = std::round(scaled);
    // The tolerance is relative above 1 and absolute below. 1.279 * 100 is 127.9, a full 0.1 from
    // 128, so it is truncated to 127.
    const double tolerance = 1e-9 * std::max(1.0, std::abs(scaled));
    const double truncated = std::abs(scaled - nearest) <= tolerance ? nearest : std::trunc(scaled);
    // Limited before the cast, because converting a double outside the int range is undefined.
    if (truncated >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (truncated <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(truncated);
}

SliderRow::SliderRow(const QString& label, double minimum, double maximum, double value, int decimals, double step,
                     const QString& suffix, const QString& tip, QWidget* parent)
    : QWidget(parent), factor_(std::pow(10.0, decimals)), step_(step), value_(value) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 2);
    outer->setSpacing(2);

    auto* top = new QHBoxLayout();
    top->setSpacing(4);
    label_ = new QLabel(label, this);
    top->addWidget(label_);
    top->addStretch(1);
    decrease_ = step_button(DECREASE_GLYPH, this);
    decrease_->setToolTip(QStringLiteral("Decrease"));
    top->addWidget(decrease_);

    field_ = new NumberField(this);
    // Decimals and range come before the value, which the spin box would otherwise round and clamp
    // to its defaults.
    field_->setDecimals(decimals);
    field_->setRange(minimum, maximum);
    field_->setSingleStep(step);
    field_->setValue(value);
    field_->setSuffix(suffix);
    field_->setFixedWidth(72);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    top->addWidget(field_);

    increase_ = step_button(INCREASE_GLYPH, this);
    increase_->setToolTip(QStringLiteral("Increase"));
    top->addWidget(increase_);
    outer->addLayout(top);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(slider_position(minimum, factor_), slider_position(maximum, factor_));
    slider_->setValue(slider_position(value, factor_));
    outer->addWidget(slider_);

    if (!tip.isEmpty()) setToolTip(tip);
    label_->setBuddy(field_);
    field_->setAccessibleName(label);
    slider_->setAccessibleName(label);
    name_step_buttons(decrease_, increase_, label);

    // Connected last, so the setup calls above emit nothing.
    connect(slider_, &QSlider::valueChanged, this, &SliderRow::slider_moved);
    connect(field_, &QDoubleSpinBox::valueChanged, this, &SliderRow::field_changed);
    connect(decrease_, &QToolButton::clicked, this, [this] { step_by(-step_); });
    connect(increase_, &QToolButton::clicked, this, [this] { step_by(step_); });
}

void SliderRow::setValue(double value) {
    value_ = value;
    // Without the guard the handlers would replace value_ with a rounded one: 2.25 at one decimal
    // puts the slider at 22, which reads back as 2.2.
    guard_ = true;
    field_->setValue(value);
    slider_->setValue(slider_position(value, factor_));
    guard_ = false;
}

void SliderRow::slider_moved(int position) {
    if (guard_) return;
    const double value = position / factor_;
    guard_ = true;
    field_->setValue(value);
    guard_ = false;
    value_ = value;
    Q_EMIT valueChanged(value);
}

void SliderRow::field_changed(double value) {
    if (guard_) return;
    // The field read back what it shows (Return or leaving it without a
    // change): the value it stands for stays.
    if (field_->textFromValue(value) == field_->textFromValue(value_)) return;
    // Keeps the slider's move from returning through slider_moved and emitting a second time.
    guard_ = true;
    slider_->setValue(slider_position(value, factor_));
    guard_ = false;
    value_ = value;
    Q_EMIT valueChanged(value);
}

void SliderRow::step_by(double delta) {
    // Steps from the number shown, not from value_: 2.25 shown as 2.3 goes to 2.4 with a step of
    // 0.1.
    setValue(field_->value() + delta);
    // setValue stored the raw sum; reading the field back takes over its clamping, so 10 + 0.1
    // with a maximum of 10 leaves 10.
    value_ = field_->value();
    Q_EMIT valueChanged(value_);
}

}  // namespace bc
