#pragma once
// A labelled number with a slider: the label, a stretch, "▼", the number
// field and "▲" on the top row, the slider below. The field and the slider
// follow each other without echo; valueChanged(double) leaves when the
// operator changes either or clicks a step button, never when the program
// calls setValue.
//
// The label is the buddy of the field; the field and the slider carry its
// text as their accessible name, the step buttons "Decrease LABEL" and
// "Increase LABEL".
//
// The field is a NumberField: a point or a comma, shown as a point.
//
// The row shows its value rounded to its decimals but keeps the value it was
// given: value() returns what setValue stored (2.25 in a one-decimal row
// shows "2.3" and reads back 2.25) until the operator changes the row, which
// then holds what the operator chose.
#include <QString>
#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QSlider;
class QToolButton;

namespace bc {

// The slider position of a field value: value times factor, truncated toward
// zero. A product that lies within floating-point noise of a whole number
// (0.29 * 100 = 28.999999999999996) counts as that number, and the result is
// kept inside the int range.
int slider_position(double value, double factor);

class SliderRow : public QWidget {
    Q_OBJECT
public:
    SliderRow(const QString& label, double minimum, double maximum, double value, int decimals = 2, double step = 0.01,
              const QString& suffix = QString(), const QString& tip = QString(), QWidget* parent = nullptr);

    // The value last set by setValue, or chosen by the operator since.
    double value() const { return value_; }
    // Keeps value and shows it (rounded and clamped) in the field and the
    // slider; emits nothing.
    void setValue(double value);

    double factor() const { return factor_; }
    double step() const { return step_; }
    QLabel* label() const { return label_; }
    QDoubleSpinBox* field() const { return field_; }
    QSlider* slider() const { return slider_; }
    QToolButton* decrease_button() const { return decrease_; }
    QToolButton* increase_button() const { return increase_; }

Q_SIGNALS:
    void valueChanged(double value);

private:
    void slider_moved(int position);
    void field_changed(double value);
    void step_by(double delta);

    double factor_ = 100.0;
    double step_ = 0.01;
    double value_ = 0.0;
    bool guard_ = false;
    QLabel* label_ = nullptr;
    QDoubleSpinBox* field_ = nullptr;
    QSlider* slider_ = nullptr;
    QToolButton* decrease_ = nullptr;
    QToolButton* increase_ = nullptr;
};

}  // namespace bc
