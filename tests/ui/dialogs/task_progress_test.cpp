// The progress window: its first look, counting one and two jobs, every way
// it ends (finished, closed by the operator with Escape or the window's close
// button) and what reaches the job's owner then.
#include "ui/dialogs/task_progress.h"

#include <functional>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "tests/ui/dialogs/dialog_events.h"

namespace bc {
namespace {

// WithApplication is a base, so it is constructed before the owner_ member. That order matters
// because Qt needs a running application object before a QWidget is created.
class TaskProgressTest : public ::testing::Test, test::WithApplication {
protected:
    void SetUp() override {
        owner_.resize(900, 700);
        // The owner is on screen before a test opens a progress window over it. It is also the Qt
        // parent, so a window left behind by a failed assertion is deleted with it.
        owner_.show();
    }
    // The window a page would put its progress window over.
    QWidget owner_;
};

// A copy of the bar's state at one moment, so the checks after a step all read the same reading.
struct BarLook {
    int minimum, maximum, value;
    bool text_visible;
};

BarLook look_of(const QProgressBar* bar) {
    return {bar->minimum(), bar->maximum(), bar->value(), bar->isTextVisible()};
}

// A QProgressBar whose minimum and maximum are both 0 shows the busy animation instead of a share
// done. There is no count to print then, so the text must be hidden too.
void expect_busy(const QProgressBar* bar) {
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isTextVisible());
}

TEST_F(TaskProgressTest, OpensAtOnceOverItsParentWithTheTitleAndABusyBar) {
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Finding faces"));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->is_open());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Finding faces"));
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(progress->isWindow());
    EXPECT_EQ(progress->parentWidget(), &owner_);
    EXPECT_GE(progress->width(), 440);
    EXPECT_FALSE(progress->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(progress->label()->text(), QStringLiteral("Finding faces"));
    EXPECT_TRUE(progress->label()->wordWrap());
    expect_busy(progress->bar());
    EXPECT_FALSE(progress->has_second_job());
    // findChildren searches the whole widget tree and returns hidden widgets too, so a second bar
    // that was built early but not shown would fail here.
    EXPECT_EQ(progress->findChildren<QProgressBar*>().size(), 1);
    progress->finish();
}

// The total is raised to at least 1, then done is held between 0 and that total. So 5 of 0 reads
// "1 of 1", -3 of 10 reads "0 of 10" and 12 of 10 reads "10 of 10".
TEST_F(TaskProgressTest, StepCountsWithTheTotalAtLeastOneAndDoneClamped) {
    struct Case {
        const char* what;
        int done, total;
        QString name;
        int want_max, want_value;
        QString want_label;
    };
    // A total of 0 passed straight to the bar would give the range 0 to 0, which Qt draws as busy;
    // hence the expected maximum of 1. The count goes on a line of its own after the name, even
    // when the name already has line breaks.
    const Case cases[] = {
        {"part way", 3, 10, QStringLiteral("ann.jpg"), 10, 3, QStringLiteral("ann.jpg\n3 of 10")},
        {"no total: a full bar at 1 of 1", 5, 0, QStringLiteral("x"), 1, 1, QStringLiteral("x\n1 of 1")},
        {"negative total", 0, -4, QStringLiteral("x"), 1, 0, QStringLiteral("x\n0 of 1")},
        {"done below zero", -3, 10, QStringLiteral("x"), 10, 0, QStringLiteral("x\n0 of 10")},
        {"done past the total", 12, 10, QStringLiteral("x"), 10, 10, QStringLiteral("x\n10 of 10")},
        {"name of several lines", 2, 7, QStringLiteral("Saving crops for 3A\n\nann"), 7, 2,
         QStringLiteral("Saving crops for 3A\n\nann\n2 of 7")},
    };
    // One window takes every case in turn, so each step must replace the range, value and label
    // the case before it left behind.
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Saving crops"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        progress->step(c.done, c.total, c.name);
        const BarLook bar = look_of(progress->bar());
        EXPECT_EQ(bar.minimum, 0);
        EXPECT_EQ(bar.maximum, c.want_max);
        EXPECT_EQ(bar.value, c.want_value);
        EXPECT_TRUE(bar.text_visible);
        EXPECT_EQ(progress->label()->text(), c.want_label);
    }
    progress->finish();
}

// After step(4, 9) the bar has the range 0 to 9 and shows text. preparing() has to undo both, not
// just change the label.
TEST_F(TaskProgressTest, PreparingTurnsACountingBarBackToBusy) {
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Finding faces"));
    progress->step(4, 9, QStringLiteral("ann.jpg"));
    progress->preparing(QStringLiteral("Preparing the face model…"));
    EXPECT_EQ(progress->label()->text(), QStringLiteral("Preparing the face model…"));
    expect_busy(progress->bar());
    progress->finish();
}

TEST_F(TaskProgressTest, ASecondJobCountsApartFromTheFirst) {
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Finding faces and cropping"));
    progress->step(1, 20, QStringLiteral("ann.jpg"));
    // Measured before attach(), as the baseline for the check that the window grows.
    const int height_alone = progress->height();

    progress->attach(QStringLiteral("Keeping one image per individual"));
    ASSERT_TRUE(progress->has_second_job());
    // The text given to attach() goes to the second label only. The window title becomes a
    // different one that names both jobs.
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Finding faces, cropping, and matching"));
    EXPECT_EQ(progress->label2()->text(), QStringLiteral("Keeping one image per individual"));
    EXPECT_TRUE(progress->label2()->wordWrap());
    expect_busy(progress->bar2());
    EXPECT_GT(progress->height(), height_alone) << "the window grows to show the second job";
    // geometry() is relative to a widget's parent, so this comparison means something only while
    // both bars share one parent.
    EXPECT_GE(progress->bar2()->geometry().top(), progress->bar()->geometry().bottom())
        << "the second job sits below the first";

    // The second job reports first and the two totals differ (8 and 20), so a report sent to the
    // wrong label or bar shows up in the checks below.
    progress->step2(3, 8, QStringLiteral("bob.jpg"));
    progress->step(10, 20, QStringLiteral("cat.jpg"));
    EXPECT_EQ(progress->label()->text(), QStringLiteral("cat.jpg\n10 of 20"));
    EXPECT_EQ(progress->bar()->value(), 10);
    EXPECT_EQ(progress->bar()->maximum(), 20);
    EXPECT_EQ(progress->label2()->text(), QStringLiteral("bob.jpg\n3 of 8"));
    EXPECT_EQ(progress->bar2()->value(), 3);
    EXPECT_EQ(progress->bar2()->maximum(), 8);
    EXPECT_TRUE(progress->bar2()->isTextVisible());

    progress->preparing2(QStringLiteral("Preparing face matching…"));
    EXPECT_EQ(progress->label2()->text(), QStringLiteral("Preparing face matching…"));
    expect_busy(progress->bar2());
    EXPECT_EQ(progress->bar()->value(), 10) << "the first job keeps its count";
    progress->finish();
}

// The second attach() must be ignored entirely: the label keeps "ann.jpg" with 2 of 5, where a
// restart would show "Matching again" over a busy bar.
TEST_F(TaskProgressTest, AttachingTwiceKeepsOneSecondJob) {
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Finding faces"));
    progress->attach(QStringLiteral("Matching"));
    progress->step2(2, 5, QStringLiteral("ann.jpg"));
    progress->attach(QStringLiteral("Matching again"));
    EXPECT_EQ(progress->findChildren<QProgressBar*>().size(), 2);
    EXPECT_EQ(progress->findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(progress->label2()->text(), QStringLiteral("ann.jpg\n2 of 5"));
    EXPECT_EQ(progress->bar2()->value(), 2);
    progress->finish();
}

TEST_F(TaskProgressTest, SecondJobCallsBeforeAttachChangeNothing) {
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Saving crops"));
    progress->step(2, 4, QStringLiteral("ann.jpg"));
    progress->step2(3, 3, QStringLiteral("bob.jpg"));
    progress->preparing2(QStringLiteral("Preparing…"));
    EXPECT_FALSE(progress->has_second_job());
    // label2() is null until attach() has run, so a caller must check has_second_job() before
    // using it.
    EXPECT_EQ(progress->label2(), nullptr);
    EXPECT_EQ(progress->findChildren<QProgressBar*>().size(), 1);
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Saving crops"));
    EXPECT_EQ(progress->label()->text(), QStringLiteral("ann.jpg\n2 of 4"));
    EXPECT_EQ(progress->bar()->value(), 2);
    progress->finish();
}

TEST_F(TaskProgressTest, FinishClosesAndDisposesWithoutCallingItTheOperatorsClose) {
    // QPointer turns null when its object is destroyed, which lets the last check see the deletion
    // without touching freed memory.
    QPointer<TaskProgress> progress = new TaskProgress(&owner_, QStringLiteral("Saving crops"));
    int operator_closed = 0;
    QObject::connect(progress.data(), &TaskProgress::closedByOperator, [&] { ++operator_closed; });
    progress->step(1, 2, QStringLiteral("ann.jpg"));
    progress->finish();
    // finish() closes the window at once but deletes it later, so the pointer can still be used
    // until flush_deletes() runs.
    EXPECT_FALSE(progress->is_open());
    EXPECT_FALSE(progress->isVisible());
    progress->step(2, 2, QStringLiteral("bob.jpg"));  // a report still queued when the job finished
    EXPECT_EQ(progress->label()->text(), QStringLiteral("ann.jpg\n1 of 2"));
    EXPECT_EQ(operator_closed, 0);
    test::flush_deletes();
    EXPECT_TRUE(progress.isNull()) << "a finished window is disposed of";
}

TEST_F(TaskProgressTest, TheOperatorsCloseLeavesTheJobRunningAndLaterCallsChangeNothing) {
    struct Way {
        const char* what;
        std::function<void(TaskProgress*)> close;
    };
    const Way ways[] = {
        {"Escape", [](TaskProgress* p) { test::press_key(p, Qt::Key_Escape); }},
        {"the window's close button", [](TaskProgress* p) { p->close(); }},
    };
    // Each way of closing gets a new window and a new counter, and both must end in the same
    // state.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        QPointer<TaskProgress> progress = new TaskProgress(&owner_, QStringLiteral("Finding faces"));
        int operator_closed = 0;
        QObject::connect(progress.data(), &TaskProgress::closedByOperator, [&] { ++operator_closed; });
        progress->attach(QStringLiteral("Matching"));
        progress->step(3, 10, QStringLiteral("ann.jpg"));
        progress->step2(1, 4, QStringLiteral("bob.jpg"));

        way.close(progress);
        // Fatal on purpose, since the lines below go on using the window. The operator's close
        // must not destroy it while the job may still report to it.
        ASSERT_FALSE(progress.isNull()) << "the owner still holds the window";
        EXPECT_FALSE(progress->is_open());
        EXPECT_FALSE(progress->isVisible());
        EXPECT_EQ(operator_closed, 1);

        // The job goes on reporting; nothing changes and nothing fails.
        progress->step(9, 10, QStringLiteral("zed.jpg"));
        progress->step2(4, 4, QStringLiteral("zed.jpg"));
        progress->preparing(QStringLiteral("Preparing…"));
        progress->preparing2(QStringLiteral("Preparing…"));
        // Closing a window that is already closed must not send closedByOperator a second time.
        progress->close();
        EXPECT_EQ(progress->label()->text(), QStringLiteral("ann.jpg\n3 of 10"));
        EXPECT_EQ(progress->bar()->value(), 3);
        EXPECT_EQ(progress->label2()->text(), QStringLiteral("bob.jpg\n1 of 4"));
        EXPECT_EQ(progress->bar2()->value(), 1);
        EXPECT_FALSE(progress->isVisible());
        EXPECT_EQ(operator_closed, 1) << "told once";

        // The owner's finish still lets go of the window.
        progress->finish();
        // finish() after the operator's close releases the window but must not count as another
        // close.
        EXPECT_EQ(operator_closed, 1);
        test::flush_deletes();
        EXPECT_TRUE(progress.isNull());
    }
}

TEST_F(TaskProgressTest, AttachAfterTheOperatorClosedAddsNothing) {
    auto* progress = new TaskProgress(&owner_, QStringLiteral("Finding faces"));
    // Escape closes the window without deleting it, so the raw pointer stays good until finish().
    test::press_key(progress, Qt::Key_Escape);
    progress->attach(QStringLiteral("Matching"));
    EXPECT_FALSE(progress->has_second_job());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Finding faces"));
    progress->finish();
}

// A job that can be stopped: Stop asks once, the window says so and keeps
// saying it while the job winds down, and only finish closes it.
TEST_F(TaskProgressTest, StopAsksOnceAndTheWindowSaysStoppingUntilFinished) {
    QPointer<TaskProgress> progress = new TaskProgress(&owner_, QStringLiteral("Saving crops"));
    EXPECT_EQ(progress->stop_button(), nullptr);
    progress->add_stop();
    // A repeated add_stop() must keep the one button, or the operator would see two.
    progress->add_stop();
    ASSERT_NE(progress->stop_button(), nullptr);
    EXPECT_EQ(progress->findChildren<QPushButton*>().size(), 1);
    // Both spies are connected before the first click, so they count every emission from there on.
    QSignalSpy stop(progress.data(), &TaskProgress::stopRequested);
    QSignalSpy closed(progress.data(), &TaskProgress::closedByOperator);
    progress->step(3, 10, QStringLiteral("Saving crops for 3A"));
    QTest::mouseClick(progress->stop_button(), Qt::LeftButton);
    // The first click disables the button, and Qt gives no mouse input to a disabled widget, so
    // stopRequested stays at one.
    QTest::mouseClick(progress->stop_button(), Qt::LeftButton);
    EXPECT_EQ(stop.count(), 1);
    // Asking to stop is not closing: the window stays open until the job's owner calls finish().
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(progress->stopping());
    EXPECT_FALSE(progress->stop_button()->isEnabled());
    EXPECT_EQ(progress->label()->text(), QStringLiteral("Stopping…"));
    // The count of 3 of 10 gives way to a busy bar while the job winds down.
    expect_busy(progress->bar());
    // Reports of the job winding down do not cover it.
    progress->step(4, 10, QStringLiteral("Saving crops for 3A"));
    progress->preparing(QStringLiteral("Saving crops for 3B…"));
    EXPECT_EQ(progress->label()->text(), QStringLiteral("Stopping…"));
    EXPECT_TRUE(progress->isVisible());
    progress->finish();
    EXPECT_FALSE(progress->is_open());
    // Keeps processing events until the delayed deletion has run, and fails if the window is still
    // there at the time limit.
    QTRY_VERIFY(progress.isNull());
}

}  // namespace
}  // namespace bc
