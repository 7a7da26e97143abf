#pragma once
// The progress window of a long job (finding faces, keeping one image per
// individual, saving crops): a label and a bar for the job, and room for a
// second job that runs alongside the first (attach).
//
// The window is window-modal over its parent and shows itself when built. It
// edits nothing but its own labels and bars. Once it is finished or closed by
// the operator its open flag is false and every later call changes nothing.
// Closing by the operator (the title-bar button or Escape) does not stop the
// job behind the window: it emits closedByOperator, so whoever runs the job
// can forget the window; the job's further reports are simply ignored here.
// A job that can be stopped gets a "Stop" button (add_stop): pressing it
// emits stopRequested once and the window says "Stopping…" until its owner
// finishes it.
#include <QDialog>
#include <QString>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace bc {

// The window title once a second job is attached.
inline const QString PAIRED_TASK_TITLE = QStringLiteral("Finding faces, cropping, and matching");

class TaskProgress : public QDialog {
    Q_OBJECT
public:
    // Builds the window titled title over parent (window-modal), with the
    // title in the first job's label and an indeterminate bar, and shows it.
    TaskProgress(QWidget* parent, const QString& title);

    // True from construction until finish() or the operator closes the window.
    bool is_open() const { return open_; }
    bool has_second_job() const { return label2_ != nullptr; }
    bool stopping() const { return stopping_; }

    // Adds the second job: its label (the title) and an indeterminate bar
    // below the first; the window takes PAIRED_TASK_TITLE. Ignored when a
    // second job is already attached.
    void attach(const QString& title);

    // The job's label shows text; its bar turns indeterminate without text.
    void preparing(const QString& text);
    void preparing2(const QString& text);

    // The job's bar counts done of total (total at least 1, done clamped to
    // 0..total) and shows its text; the label reads name and, on a second
    // line, "{done} of {total}".
    void step(int done, int total, const QString& name);
    void step2(int done, int total, const QString& name);

    // Adds the "Stop" button below the bars (once).
    void add_stop();

    // Clears the open flag, closes the window and disposes of it (later, from
    // the event loop). After the operator closed the window this only
    // disposes of it, so an owner that always finishes its window leaks none.
    void finish();

    // The job's widgets, for owners and tests; the second job's are null
    // until attach.
    QLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* label2() const { return label2_; }
    QProgressBar* bar2() const { return bar2_; }
    QPushButton* stop_button() const { return stop_; }

Q_SIGNALS:
    // The operator closed the window before the job finished it. The job goes
    // on; the window ignores what it reports from now on.
    void closedByOperator();
    // The operator pressed Stop (at most once per window).
    void stopRequested();

public Q_SLOTS:
    // Escape and the title-bar button end here: the operator's close.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _operator_closed();

    bool open_ = true;
    QVBoxLayout* layout_ = nullptr;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* label2_ = nullptr;
    QProgressBar* bar2_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool stopping_ = false;  // Stop was pressed: the first job's reports no longer show
};

}  // namespace bc
