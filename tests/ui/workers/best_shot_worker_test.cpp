// The matching worker: it measures and groups its own copies of the classes
// and hands back one plan per class, which applied to the live class keeps
// one image per individual; a stop request drops the class under way.
#include "ui/workers/best_shot_worker.h"

#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "core/project/scanner.h"
#include "tests/ui/workers/worker_fixtures.h"

namespace bc {
namespace {

QCoreApplication* app() { return test::worker_app(); }

struct Received {
    std::vector<const ClassJob*> keys;
    std::vector<BestShotPlan> plans;
    std::vector<int> done;
    int total = 0;
    std::optional<BestShotReport> report;
    bool finished = false;
};

void run(BestShotWorker& worker, Received& got, const std::function<void()>& after_first = {}) {
    QObject::connect(&worker, &BestShotWorker::progress, app(), [&](int done, int total, const QString&) {
        got.done.push_back(done);
        got.total = total;
        if (done == 1 && after_first) after_first();
    });
    QObject::connect(&worker, &BestShotWorker::classMatched, app(), [&](const ClassJob* key, const BestShotPlan& plan) {
        got.keys.push_back(key);
        got.plans.push_back(plan);
    });
    QObject::connect(&worker, &BestShotWorker::done, app(), [&](const BestShotReport& r) { got.report = r; });
    QObject::connect(&worker, &QThread::finished, app(), [&] { got.finished = true; });
    worker.start();
    QElapsedTimer clock;
    clock.start();
    while (!got.finished && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.wait();
    QCoreApplication::processEvents();
}

// Two classes: the same child photographed twice beside another child, and
// a class with a teacher and an unreadable file.
StableList<ClassJob> school(const QString& root) {
    test::copy_photo("obama.jpg", root + "/3A/01_ann.jpg");
    test::copy_photo("obama.jpg", root + "/3A/02_ann_again.jpg");
    test::copy_photo("astronaut.png", root + "/3A/03_bea.png");
    test::copy_photo("biden.jpg", root + "/3B/01_teacher.jpg");
    test::write_all(root + "/3B/02_cut.jpg", QByteArrayLiteral("not a picture"));
    StableList<ClassJob> classes;
    for (const ClassFolder& folder : scan_source(root)) classes.push_back(ClassJob::from_folder(folder));
    classes[1].items[0].set_role(true);
    return classes;
}

CropSettings settings() {
    CropSettings crop;
    crop.model_path = test::test_data_file(QStringLiteral("models/face_detection_yunet_2023mar.onnx"));
    return crop;
}

TEST(BestShotWorker, HandsBackAPlanPerClassThatKeepsOneImagePerIndividual) {
    app();
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    QTemporaryDir dir;
    StableList<ClassJob> live = school(dir.path());
    const StableList<ClassJob> before = live;
    std::vector<BestShotWorker::Class> run_classes;
    for (const ClassJob& job : live) run_classes.push_back({&job, job});
    BestShotWorker worker(std::move(run_classes), settings(), test::pixel_recognizer());
    Received got;
    run(worker, got);

    // Progress counts every portrait of the run, one by one.
    EXPECT_EQ(got.total, 5);
    EXPECT_EQ(got.done, (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(got.keys.size(), 2u);
    EXPECT_EQ(got.keys[0], &live[0]);
    EXPECT_EQ(got.keys[1], &live[1]);
    ASSERT_TRUE(got.report.has_value());
    EXPECT_EQ(got.report->extras, 1);
    EXPECT_EQ(got.report->errors.size(), 1);
    EXPECT_TRUE(got.report->errors[0].startsWith("02_cut.jpg: ")) << got.report->errors[0].toStdString();
    // The worker wrote nothing of the live classes; applying the plans does.
    EXPECT_EQ(live, before);
    for (std::size_t i = 0; i < got.plans.size(); ++i) apply_class_plan(live[i], got.plans[i]);
    EXPECT_TRUE(live[0].keep_one);
    EXPECT_TRUE(live[0].duplicates_checked);
    EXPECT_NE(live[0].items[0].extra_shot, live[0].items[1].extra_shot);  // one of the two shots of Ann is set aside
    EXPECT_FALSE(live[0].items[2].extra_shot);
    EXPECT_EQ(live[0].items[0].group_id, live[0].items[1].group_id);
    EXPECT_FALSE(live[1].items[0].extra_shot);  // the teacher is left alone
}

TEST(BestShotWorker, AStopRequestDropsTheClassUnderWayAndSendsNoReport) {
    app();
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    QTemporaryDir dir;
    StableList<ClassJob> live = school(dir.path());
    std::vector<BestShotWorker::Class> run_classes;
    for (const ClassJob& job : live) run_classes.push_back({&job, job});
    BestShotWorker worker(std::move(run_classes), settings(), test::pixel_recognizer());
    Received got;
    run(worker, got, [&] { worker.request_stop(); });
    EXPECT_TRUE(got.finished);
    EXPECT_FALSE(got.report.has_value());
    // The first class was under way when the stop came: no plan for it or after.
    EXPECT_LE(got.plans.size(), 1u);
    for (const BestShotPlan& plan : got.plans) EXPECT_FALSE(plan.stopped);
    EXPECT_LT(got.done.size(), 5u);
}

}  // namespace
}  // namespace bc
