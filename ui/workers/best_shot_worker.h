#pragma once
// Keeping one image per individual for the Photos page, on a thread of its
// own. The worker owns copies of the run's classes and of the crop settings,
// taken on the GUI thread before start(), and never touches the project: it
// measures and groups each class copy with one BestShotMatcher for the whole
// run and hands each class's decisions back as a BestShotPlan. The page
// applies the plan to the live class (apply_class_plan), which it finds by
// the address kept as the key; a plan only writes group_id, included and
// extra_shot of the items it was made for, and the class's checked flags.
//
// Signals: progress per portrait (counted over all classes), classMatched
// after each class, done(report) with the run's report once every class is
// matched, then the thread's finished. A stop request is tested before each
// portrait: the class under way is dropped whole (no plan for it), no
// further class is started, done is not emitted and finished follows.
#include <atomic>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "core/faces/best_shot.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

class BestShotWorker : public QThread {
    Q_OBJECT
public:
    struct Class {
        const ClassJob* key = nullptr;  // the live class's address: a key for the page, never read here
        ClassJob copy;
    };

    // recognizer: the face-feature model the matcher loads (sface_factory()
    // when empty).
    BestShotWorker(std::vector<Class> classes, CropSettings settings, RecognizerFactory recognizer = {},
                   QObject* parent = nullptr);

    // Safe from any thread.
    void request_stop() { stop_ = true; }
    bool stop_requested() const { return stop_; }
    int class_count() const { return int(classes_.size()); }

Q_SIGNALS:
    void progress(int done, int total, const QString& name);
    void classMatched(const bc::ClassJob* key, const bc::BestShotPlan& plan);
    void done(const bc::BestShotReport& report);

protected:
    void run() override;

private:
    std::vector<Class> classes_;
    const CropSettings settings_;
    RecognizerFactory recognizer_;
    std::atomic<bool> stop_{false};
};

}  // namespace bc

Q_DECLARE_METATYPE(const bc::ClassJob*)
Q_DECLARE_METATYPE(bc::BestShotPlan)
Q_DECLARE_METATYPE(bc::BestShotReport)
