/*
 * Redirects wheel events from unfocused controls to the vertical scroll bar of their scroll area.
 * One event filter, owned by the scroll area, is shared by the controls found in a single pass
 * over its widget, so the pass has to run after they are created.
 */
#include "ui/controls/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace bc {

namespace {

class WheelToColumn : public QObject {
public:
    explicit WheelToColumn(QScrollArea* column) : QObject(column), column_(column) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->hasFocus()) return QObject::eventFilter(watched, event);
        QCoreApplication::sendEvent(column_->verticalScrollBar(), event);
        // Reports the event as handled; otherwise the control would change its value as well.
        return true;
    }

private:
    QScrollArea* column_;
};

void guard(QWidget* control, QObject* filter) {
    // StrongFocus accepts Tab and click but not the wheel, so wheeling cannot give a control the
    // focus that lifts the guard.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(filter);
}

}  // namespace

void scroll_column_on_wheel(QScrollArea* column) {
    QWidget* body = column->widget();
    // A scroll area with no widget set has nothing to guard.
    if (!body) return;
    auto* filter = new WheelToColumn(column);
    for (QComboBox* c : body->findChildren<QComboBox*>()) guard(c, filter);
    for (QAbstractSpinBox* s : body->findChildren<QAbstractSpinBox*>()) guard(s, filter);
    // Scroll bars (a combo's list has its own) keep their wheel.
    for (QAbstractSlider* s : body->findChildren<QAbstractSlider*>())
        if (!qobject_cast<QScrollBar*>(s)) guard(s, filter);
}

}  // namespace bc
