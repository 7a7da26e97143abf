// The face-finding worker: it analyses its own copies and hands back, in
// list order, exactly the frames CropItem::analyse gives; damaged files are
// reported and still framed; a stop request ends the run early; the live
// items are never written.
#include "ui/workers/detect_worker.h"

#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "core/faces/detector.h"
#include "core/project/scanner.h"
#include "tests/ui/workers/worker_fixtures.h"

namespace bc {
namespace {

QCoreApplication* app() { return test::worker_app(); }

// Index i in keys and frames belongs to one frameReady signal, and index i in the two failed lists
// to one failed signal, because each slot appends to both of its lists. finished is what ends the
// wait in run().
struct Received {
    std::vector<const CropItem*> keys;
    std::vector<AnalysedFrame> frames;
    QStringList failed_paths;
    QStringList failed_messages;
    std::vector<int> done;
    QStringList names;
    bool finished = false;
};

// Starts the worker and runs the event loop until its thread has finished
// and every queued signal has arrived.
void run(DetectWorker& worker, Received& got, const std::function<void()>& after_first = {}) {
    // Passing app() as the context object makes Qt deliver these signals in the application's
    // thread. The slots therefore run inside processEvents() below and can fill got without a
    // lock.
    QObject::connect(&worker, &DetectWorker::frameReady, app(), [&](const CropItem* key, const AnalysedFrame& f) {
        got.keys.push_back(key);
        got.frames.push_back(f);
    });
    QObject::connect(&worker, &DetectWorker::failed, app(), [&](const QString& path, const QString& message) {
        got.failed_paths << path;
        got.failed_messages << message;
    });
    QObject::connect(&worker, &DetectWorker::progress, app(), [&](int done, int, const QString& name) {
        got.done.push_back(done);
        got.names << name;
        // The hook runs in the application's thread while the worker may already be on a later
        // portrait, so a stop requested here takes effect some way into the run, not exactly after
        // the first.
        if (done == 1 && after_first) after_first();
    });
    QObject::connect(&worker, &QThread::finished, app(), [&] { got.finished = true; });
    worker.start();
    QElapsedTimer clock;
    clock.start();
    while (!got.finished && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // QThread emits finished just before the thread really ends. Joining it here lets the caller
    // read report() and destroy the worker, since destroying a running QThread aborts the program.
    worker.wait();
    // One more pass delivers whatever was still queued when the loop above ended.
    QCoreApplication::processEvents();
}

// Only the model path differs from the defaults, so the detector loads the test data's model.
AppSettings settings_with_test_model() {
    AppSettings settings;
    settings.crop.model_path = test::test_data_file(QStringLiteral("models/face_detection_yunet_2023mar.onnx"));
    return settings;
}

TEST(DetectWorker, HandsBackTheFramesAnalyseGivesInListOrderAndReportsDamagedFiles) {
    app();
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    QTemporaryDir dir;
    for (const char* photo : {"obama.jpg", "coffee.png", "astronaut.png", "biden.jpg"})
        ASSERT_TRUE(test::copy_photo(photo, dir.path() + "/" + photo));
    const QStringList damaged = test::write_damaged(dir.path());

    StableList<CropItem> live;
    for (const QString& path : images_in(dir.path()))
        live.push_back(CropItem{.path = path, .name = learner_name(path)});
    const StableList<CropItem> before = live;
    std::vector<DetectWorker::Portrait> portraits;
    // The key is the address of the live item and the second value is what the worker analyses.
    // live must not lose or replace items until the keys have been compared.
    for (const CropItem& item : live) portraits.push_back({&item, item});

    const AppSettings settings = settings_with_test_model();
    DetectWorker worker(std::move(portraits), settings);
    Received got;
    run(worker, got);

    // This has to abort the test on a mismatch, because the loop below indexes keys and frames by
    // position in live.
    ASSERT_EQ(got.frames.size(), live.size());
    Detector detector(settings.crop);
    for (std::size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(live[i].path.toStdString());
        EXPECT_EQ(got.keys[i], &live[i]);
        // Progress counts from one: the item at index 0 is announced as 1.
        EXPECT_EQ(got.done[i], int(i + 1));
        EXPECT_EQ(got.names[qsizetype(i)], live[i].name);
        CropItem reference = live[i];
        // analyse() may throw on a damaged file. The exception is swallowed because the state it
        // leaves in reference is exactly what the worker's frame is compared with.
        try {
            reference.analyse(settings, &detector);
        } catch (...) {
        }
        EXPECT_EQ(got.frames[i], analysed_frame(reference));
        EXPECT_TRUE(got.frames[i].analysed);
    }
    // Every damaged file, and only those, is reported, with a message.
    QStringList reported = got.failed_paths;
    // Failures arrive in list order and damaged is in the order the files were written, so both
    // are sorted. A file reported twice would still fail the comparison.
    reported.sort();
    QStringList want = damaged;
    want.sort();
    EXPECT_EQ(reported, want);
    for (const QString& message : got.failed_messages) EXPECT_FALSE(message.isEmpty());
    // The worker wrote only its copies.
    EXPECT_EQ(live, before);
    EXPECT_EQ(worker.report().total, int(live.size()));
    EXPECT_EQ(worker.report().errors.size(), 3);
}

TEST(DetectWorker, AStopRequestEndsTheRunEarlyWithFinishedStillFollowing) {
    app();
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    QTemporaryDir dir;
    StableList<CropItem> live;
    for (int i = 0; i < 40; ++i) {
        // The number is padded to two digits, so 3 becomes /03_child.jpg and name order equals
        // number order.
        const QString path = dir.path() + QString("/%1_child.jpg").arg(i, 2, 10, QChar('0'));
        ASSERT_TRUE(test::copy_photo("obama.jpg", path));
        live.push_back(CropItem{.path = path, .name = learner_name(path)});
    }
    std::vector<DetectWorker::Portrait> portraits;
    for (const CropItem& item : live) portraits.push_back({&item, item});
    DetectWorker worker(std::move(portraits), settings_with_test_model(), 2);
    Received got;
    run(worker, got, [&] { worker.request_stop(); });

    EXPECT_TRUE(got.finished);
    EXPECT_TRUE(worker.report().cancelled);
    EXPECT_LT(got.frames.size(), live.size());
    // The worker's own count must match the frames delivered here, so a stop may not lose a frame
    // already counted as analysed.
    EXPECT_EQ(int(got.frames.size()), worker.report().analysed);
    // The frames that did come are whole analyses, in list order.
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        EXPECT_EQ(got.keys[i], &live[i]);
        EXPECT_TRUE(got.frames[i].analysed);
        EXPECT_GT(got.frames[i].img_w, 0);
    }
}

}  // namespace
}  // namespace bc
