#pragma once
// A whole-number field between "▼" and "▲" step buttons. The buttons move the
// value by one, clamped to the range. Every change of the value, setValue's
// included, leaves as valueChanged(int): callers that load settings into it
// must guard against their own handlers.
#include <QString>
#include <QWidget>

class QLabel;
class QSpinBox;
class QToolButton;

namespace bc {

class IntStepSpin : public QWidget {
    Q_OBJECT
public:
    // special, when not empty, is shown instead of the number at the minimum
    // (such as "Auto" for a minimum of 0).
    IntStepSpin(int minimum = 0, int maximum = 20, int value = 0, const QString& special = QString(),
                QWidget* parent = nullptr);

    int value() const;
    // Sets the field; emits valueChanged when the value changes.
    void setValue(int value);

    // Makes label the field's label: its buddy, and its text the accessible
    // name of the field ("Force columns") and of the step buttons ("Decrease
    // Force columns"). Unlabelled, the buttons are "Decrease" and "Increase".
    void set_label(QLabel* label);

    QSpinBox* field() const { return field_; }
    QToolButton* decrease_button() const { return decrease_; }
    QToolButton* increase_button() const { return increase_; }

Q_SIGNALS:
    void valueChanged(int value);

private:
    QSpinBox* field_ = nullptr;
    QToolButton* decrease_ = nullptr;
    QToolButton* increase_ = nullptr;
};

}  // namespace bc
