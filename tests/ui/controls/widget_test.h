#pragma once
// The application object and a fixture for the shared-control tests, which
// run offscreen and drive the widgets with QtTest's mouse and key events.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace bc::test {

inline QApplication* widget_application() {
    static int argc = 1;
    static char name[] = "controls_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override { widget_application(); }

    // Shows a top-level widget and waits until it is on the (offscreen)
    // screen and active, so that clicks land on laid-out children and focus
    // moves as it does for the operator.
    static void show(QWidget& widget) {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    }
};

}  // namespace bc::test
