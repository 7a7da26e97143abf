// Model preparation on its own thread: a shipped copy is installed and its
// path reported; a model that cannot be obtained, or a damaged one with no
// way to replace it, ends in failed() with the operator's text, never in
// silence and never in finished_ok.
#include "ui/workers/model_workers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/ui/workers/worker_fixtures.h"

namespace bc {
namespace {

QCoreApplication* app() { return test::worker_app(); }

// ok and failures are lists rather than flags, so a worker that reports its result twice shows up
// as a size of 2.
struct Outcome {
    QStringList ok;
    QStringList failures;
    int notes = 0;
    bool finished = false;
};

// Works for any QThread subclass with the signals note, finished_ok and failed, which lets both
// model workers share it. It returns after the thread has been joined, so the caller may let the
// worker go out of scope.
template <class Worker>
Outcome prepare(Worker& worker) {
    Outcome out;
    QObject::connect(&worker, &Worker::note, app(), [&](const QString&) { ++out.notes; });
    QObject::connect(&worker, &Worker::finished_ok, app(), [&](const QString& path) { out.ok << path; });
    QObject::connect(&worker, &Worker::failed, app(), [&](const QString& message) { out.failures << message; });
    QObject::connect(&worker, &QThread::finished, app(), [&] { out.finished = true; });
    worker.start();
    QElapsedTimer clock;
    clock.start();
    while (!out.finished && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.wait();
    QCoreApplication::processEvents();
    return out;
}

TEST(DownloadWorker, InstallsTheShippedModelAndReportsItsPath) {
    app();
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    QTemporaryDir home;
    ModelSpec model = test::yunet_from_test_data();
    // The target folder lies in a fresh temporary directory, so no model from an earlier run can
    // satisfy the checks below.
    model.model_dir = home.path() + "/models";
    DownloadWorker worker(model);
    const Outcome out = prepare(worker);
    ASSERT_TRUE(out.finished);
    EXPECT_TRUE(out.failures.isEmpty()) << out.failures.join("\n").toStdString();
    ASSERT_EQ(out.ok.size(), 1);
    EXPECT_EQ(out.ok[0], model.model_dir + "/" + YUNET_FILE);
    // Asks about the same spec the worker was given, which tests the installed file itself and not
    // just the reported path.
    EXPECT_TRUE(yunet_ready({}, model));
}

TEST(ModelWorkers, AModelThatCannotBeObtainedOrIsDamagedEndsInFailedWithTheOperatorsText) {
    app();
    QTemporaryDir home;
    // what serves as trace label and as folder name, so the missing case and the damaged case
    // never share files.
    struct Case {
        const char* what;
        bool damaged_copy;
    };
    for (const Case& c : {Case{"missing", false}, Case{"damaged", true}}) {
        SCOPED_TRACE(c.what);
        const QString folder = home.path() + "/" + c.what;
        const ModelSpec detector = test::unobtainable(ModelSpec{}, folder);
        const ModelSpec matching = test::unobtainable(sface_spec(), folder);
        if (c.damaged_copy) {
            // The bytes go to the very path where each model is looked up, so the workers meet a
            // file that is present but wrong: 300000 bytes for one, 100 for the other.
            test::write_all(cached_model_path(detector), test::random_bytes(300000, 1));
            test::write_all(cached_model_path(matching), test::random_bytes(100, 2));
        }
        DownloadWorker download(detector);
        SFacePrepareWorker sface(matching);
        // The braces are evaluated left to right, so the download worker has finished before the
        // matching one starts. Each outcome is paired with a pointer to its spec, which outlives
        // the loop below.
        const std::pair<Outcome, const ModelSpec*> outcomes[] = {{prepare(download), &detector},
                                                                 {prepare(sface), &matching}};
        for (const auto& [out, model] : outcomes) {
            EXPECT_TRUE(out.finished);
            EXPECT_TRUE(out.ok.isEmpty());
            // Exactly one message is required before failures[0] is read; an empty list ends the
            // test here.
            ASSERT_EQ(out.failures.size(), 1);
            // The text names what went wrong and where the file belongs.
            EXPECT_TRUE(out.failures[0].startsWith(model->missing_line)) << out.failures[0].toStdString();
            // The message shows the path with the platform's separators, so the expected path is
            // converted too; on Windows the forward slashes would not match.
            EXPECT_TRUE(out.failures[0].contains(QDir::toNativeSeparators(cached_model_path(*model))))
                << out.failures[0].toStdString();
        }
        // A failed run must not leave either model counted as ready, even where a file had been
        // placed at its path beforehand.
        EXPECT_FALSE(yunet_ready({}, detector));
        EXPECT_FALSE(sface_ready(matching));
    }
}

TEST(SFacePrepareWorker, AVerifiedCopyIsReportedWithoutADownload) {
    app();
    QTemporaryDir home;
    const ModelSpec model = test::ready_fake_model(home.path());
    SFacePrepareWorker worker(model);
    const Outcome out = prepare(worker);
    EXPECT_TRUE(out.failures.isEmpty());
    ASSERT_EQ(out.ok.size(), 1);
    // The reported path must be the one the spec's lookup gives.
    EXPECT_EQ(out.ok[0], cached_model_path(model));
}

}  // namespace
}  // namespace bc
