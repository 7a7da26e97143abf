/*
 * Shows the progress of one or two jobs in a window that its owner drives by calls. Reports pass
 * through two flags: open_ blocks them once the window is finished or closed, and stopping_ blocks
 * those of the first job after Stop. The window ends either through finish() or through the
 * operator's close, which alone emits closedByOperator; finish() is also what disposes of it.
 */
#include "ui/dialogs/task_progress.h"

#include <algorithm>

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace bc {

namespace {

QLabel* job_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

QProgressBar* busy_bar() {
    auto* bar = new QProgressBar();
    // A range of 0 to 0 makes QProgressBar show a moving busy indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

void show_preparing(QLabel* label, QProgressBar* bar, const QString& text) {
    label->setText(text);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
}

void show_step(QLabel* label, QProgressBar* bar, int done, int total, const QString& name) {
    // A total of 0 would turn the bar back into a busy one, so it counts as 1. A report of 7 of 5
    // shows "5 of 5".
    total = std::max(total, 1);
    done = std::clamp(done, 0, total);
    // The range goes first: a bar still at 0 to 5 would ignore a value of 8.
    bar->setRange(0, total);
    bar->setValue(done);
    bar->setTextVisible(true);
    label->setText(QStringLiteral("%1\n%2 of %3").arg(name).arg(done).arg(total));
}

}  // namespace

TaskProgress::TaskProgress(QWidget* parent, const QString& title) : QDialog(parent) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(440);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(18, 16, 18, 16);
    layout_->setSpacing(12);
    label_ = job_label(title);
    bar_ = busy_bar();
    layout_->addWidget(label_);
    layout_->addWidget(bar_);

    show();
    raise();
}

void TaskProgress::attach(const QString& title) {
    // label2_ doubles as the mark that a second job exists, here and in preparing2 and step2.
    if (!open_ || label2_) return;
    label2_ = job_label(title);
    bar2_ = busy_bar();
    layout_->addWidget(label2_);
    layout_->addWidget(bar2_);
    // Shown now rather than from the event loop, so that the new size counts them.
    label2_->show();
    bar2_->show();
    setWindowTitle(PAIRED_TASK_TITLE);
    layout_->activate();
    adjustSize();
}

void TaskProgress::add_stop() {
    if (!open_ || stop_) return;
    stop_ = new QPushButton(QStringLiteral("Stop"));
    // Otherwise Return pressed in the dialog could trigger Stop.
    stop_->setAutoDefault(false);
    layout_->addWidget(stop_, 0, Qt::AlignRight);
    stop_->show();
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (!open_ || stopping_) return;
        // From here preparing() and step() change nothing, so late reports of the first job cannot
        // overwrite the "Stopping…" text.
        stopping_ = true;
        stop_->setEnabled(false);
        label_->setText(QStringLiteral("Stopping…"));
        bar_->setRange(0, 0);
        bar_->setTextVisible(false);
        Q_EMIT stopRequested();
    });
    layout_->activate();
    adjustSize();
}

void TaskProgress::preparing(const QString& text) {
    if (open_ && !stopping_) show_preparing(label_, bar_, text);
}

void TaskProgress::preparing2(const QString& text) {
    // Does not look at stopping_: the second job keeps showing its progress after Stop.
    if (open_ && label2_) show_preparing(label2_, bar2_, text);
}

void TaskProgress::step(int done, int total, const QString& name) {
    if (open_ && !stopping_) show_step(label_, bar_, done, total, name);
}

void TaskProgress::step2(int done, int total, const QString& name) {
    if (open_ && label2_) show_step(label2_, bar2_, done, total, name);
}

void TaskProgress::finish() {
    if (open_) {
        // Cleared before close(), whose closeEvent would otherwise take this for the operator's
        // close and emit closedByOperator.
        open_ = false;
        close();
    }
    deleteLater();
}

void TaskProgress::reject() {
    _operator_closed();
    QDialog::reject();
}

void TaskProgress::closeEvent(QCloseEvent* event) {
    // QDialog's closeEvent calls reject() on a visible dialog, so a title-bar close reaches
    // _operator_closed twice; the open_ check there lets one signal out.
    _operator_closed();
    QDialog::closeEvent(event);
}

void TaskProgress::_operator_closed() {
    if (!open_) return;
    // Cleared before the signal, so a slot that calls finish() at once finds the window closed and
    // only schedules its deletion.
    open_ = false;
    Q_EMIT closedByOperator();
}

}  // namespace bc
