#pragma once
// What the dialog tests share: the application object, key presses and
// mouse clicks delivered through the application's event dispatch (as the
// window system delivers them), and a watcher that answers modal message
// boxes while remembering what they said.
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace bc::test {

inline QApplication* dialog_test_application() {
    static int argc = 1;
    static char name[] = "dialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A base of test fixtures whose members are widgets: it makes the
// application object before any member is built.
struct WithApplication {
    WithApplication() { dialog_test_application(); }
};

// Presses and releases key on the widget that has the keyboard focus inside
// window (the window itself when none has). Unhandled keys travel up to the
// window, as typed keys do.
inline void press_key(QWidget* window, Qt::Key key) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (!guard) return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// A left-button click in the middle of widget.
inline void click(QWidget* widget) {
    const QPointF local = QPointF(widget->rect().center());
    const QPointF global = QPointF(widget->mapToGlobal(local.toPoint()));
    QPointer<QWidget> guard(widget);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    if (!guard) return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A left-button click on the tick of a list row, where the style draws it.
inline void click_row_tick(QListWidget* list, int row) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// Runs the event loop until done() holds or ms milliseconds passed.
inline bool wait_until(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Deletes the objects whose deleteLater has been called.
inline void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// While alive, dismisses every modal message box that opens (with Escape, as
// the operator would, or with the answer given when the box has that button)
// and keeps what it showed.
class MessageBoxWatcher {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
    };

    explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::NoButton) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == last_) return;
            last_ = box;
            seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
            if (QAbstractButton* button = answer == QMessageBox::NoButton ? nullptr : box->button(answer))
                button->click();
            else
                press_key(box, Qt::Key_Escape);
        });
        timer_.start();
    }

    std::vector<Seen> seen;

private:
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

}  // namespace bc::test
