/*
 * Matches the class copies one after another on the worker thread, sending each plan out as soon
 * as it is ready and adding its report to the run's total. A stop leaves run() without done, while
 * an exception still ends in done with the error added.
 */
#include "ui/workers/best_shot_worker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ui/workers/model_workers.h"

namespace bc {

BestShotWorker::BestShotWorker(std::vector<Class> classes, CropSettings settings, RecognizerFactory recognizer,
                               QObject* parent)
    : QThread(parent),
      classes_(std::move(classes)),
      settings_(std::move(settings)),
      recognizer_(recognizer ? std::move(recognizer) : sface_factory()) {
    qRegisterMetaType<const ClassJob*>();
    qRegisterMetaType<BestShotPlan>();
    qRegisterMetaType<BestShotReport>();
}

void BestShotWorker::run() {
    int total = 0;
    for (const Class& c : classes_) total += int(c.copy.items.size());
    total = std::max(total, 1);
    BestShotReport report;
    // Runs on across classes: with classes of 3 and 2 portraits, the second class starts at 4 of
    // 5.
    int count = 0;
    try {
        BestShotMatcher matcher(settings_.min_score, settings_.model_path, recognizer_);
        for (const Class& c : classes_) {
            if (stop_) return;
            const BestShotPlan plan = match_class(
                matcher, c.copy, [&](const CropItem& item) { Q_EMIT progress(++count, total, item.name); },
                [this] { return stop_.load(); });
            // Tested again because a stop may arrive after the last portrait was measured.
            if (plan.stopped || stop_) return;
            report += plan.report;
            Q_EMIT classMatched(c.key, plan);
        }
    } catch (...) {
        // match_class records every portrait's failure itself; anything that
        // escapes it ends the run with the classes matched so far.
        report.errors << current_failure_text();
    }
    Q_EMIT done(report);
}

}  // namespace bc
